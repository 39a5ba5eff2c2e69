import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The video player's round button: 48 × 48, a white glyph on a 60 % black disc, with its
// tooltip and accessible name.
AbstractButton {
    id: root

    property string glyph
    property string label

    implicitWidth: 48
    implicitHeight: 48
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: root.label
    ToolTip.visible: root.hovered
    ToolTip.delay: 600
    ToolTip.text: root.label

    background: Rectangle {
        radius: width / 2
        color: root.down ? "#B3000000" : "#99000000"
        border.width: root.visualFocus ? 2 : 0
        border.color: "white"
    }

    contentItem: Item {
        RoomVideoIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            kind: root.glyph
        }
    }
}
