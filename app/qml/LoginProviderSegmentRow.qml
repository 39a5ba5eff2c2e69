import QtQuick
import Vandrel

// The row of the provider tabs; it carries the page model to the tabs the repeater puts in it.
Row {
    required property LoginPageModel pageModel
}
