import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// One action of the video player's bar: a 20-px glyph over a 10-pt label. Without its action
// (`offered` false) it is dimmed to white at 38 % and does nothing; while it runs a small
// spinner stands in for its glyph, and while any action runs none reacts (`idle` false).
AbstractButton {
    id: root

    property string glyph
    property string label
    property bool offered: true
    property bool busy: false
    property bool idle: true

    readonly property color tint: root.offered ? "white" : "#61FFFFFF"

    implicitWidth: 52
    implicitHeight: 46
    enabled: root.offered && root.idle
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: root.label

    background: Rectangle {
        radius: 8
        color: root.down ? "#33FFFFFF" : root.hovered ? "#1FFFFFFF" : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: "white"
    }

    contentItem: Column {
        spacing: 2
        topPadding: 4

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20
            height: 20

            RoomVideoIcon {
                anchors.fill: parent
                visible: !root.busy
                kind: root.glyph
                color: root.tint
            }

            RoomIcon {
                anchors.centerIn: parent
                width: 14
                height: 14
                visible: root.busy
                kind: "spinner"
                color: "white"
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.label
            textFormat: Text.PlainText
            color: root.tint
            font.pixelSize: 10 * Theme.fontScale
        }
    }
}
