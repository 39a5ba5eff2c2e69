import QtQuick
import Vandrel

// A voice, image or file message whose file cannot be shown: the icon and the reason on a light
// beige box, at least 150 × 54.
Rectangle {
    id: root

    property string icon
    property string label

    implicitWidth: Math.max(150, row.implicitWidth + 24)
    implicitHeight: Math.max(54, row.implicitHeight + 16)
    radius: 10
    color: "#f3efe8"
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 8

        RoomIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            kind: root.icon
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }
    }
}
