import QtQuick
import Vandrel

// Text in the monospaced style: set `size` and `weight` (400 regular) and a colour.
Text {
    property real size: 13
    property int weight: 400

    textFormat: Text.PlainText
    font: Theme.monoAt(size * Theme.fontScale, weight)
    color: Theme.textPrimary
}
