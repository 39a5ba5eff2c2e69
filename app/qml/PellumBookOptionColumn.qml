import QtQuick
import Vandrel

// The column of the account books; it carries the dialogs and the row height to the options
// the repeater puts in it.
Column {
    property HomeDialogs dialogs: null
    property int optionHeight: 0
}
