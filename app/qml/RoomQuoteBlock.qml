import QtQuick
import Vandrel

// The quoted message above a reply's body: "name: excerpt" in at most two lines, or why it
// cannot be read (withheld, recalled). Tapping it jumps to the quoted message where it can.
PressSurface {
    id: root

    // "restricted", "recalled" or "text".
    property string kind
    property string label
    property bool tappable: false
    property real maxWidth: 400

    implicitWidth: Math.min(root.maxWidth, content.implicitWidth + 16)
    implicitHeight: content.implicitHeight + 10
    radius: 8
    color: "#0d1f1d1a"
    enabled: root.tappable
    activeFocusOnTab: root.tappable
    Accessible.role: root.tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: "引用：" + root.label

    HoverHandler {
        enabled: root.tappable
        cursorShape: Qt.PointingHandCursor
    }

    Row {
        id: content

        x: 8
        y: 5
        spacing: 5

        RoomIcon {
            visible: root.kind !== "text"
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            kind: root.kind === "restricted" ? "lock" : "undo"
        }

        Text {
            width: Math.min(implicitWidth, root.maxWidth - 16 - (root.kind !== "text" ? 17 : 0))
            text: root.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
            font.italic: root.kind !== "text"
        }
    }
}
