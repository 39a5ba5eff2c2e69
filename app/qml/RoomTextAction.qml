import QtQuick
import Vandrel

// A tappable word of a message row or bar ("重发", "重新编辑", "重试 Agent", "重试"): a button to
// assistive technology, reached by Tab, run by a tap, Enter or Space.
PressSurface {
    id: root

    property string label
    property color textColor: Theme.textPrimary
    property real pixelSize: 12
    property bool bold: true
    // A control of its row: a press here is the action's, never the start of a rubber band.
    readonly property bool marqueeStartBlocker: true

    implicitWidth: text.implicitWidth
    implicitHeight: text.implicitHeight
    color: "transparent"
    Accessible.name: root.label

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    Text {
        id: text

        text: root.label
        textFormat: Text.PlainText
        color: root.textColor
        font.pixelSize: root.pixelSize * Theme.fontScale
        font.bold: root.bold
        font.underline: root.activeFocus
    }
}
