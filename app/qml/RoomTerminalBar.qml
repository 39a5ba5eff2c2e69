import QtQuick
import Vandrel

// In place of the composer once the room ended for the user: why, centred on a white bar.
Rectangle {
    id: bar

    property string text
    property real bottomPadding: 0

    objectName: "room-terminal-bar"
    implicitHeight: label.implicitHeight + 24 + bar.bottomPadding
    color: "#ffffff"

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.divider
    }

    Text {
        id: label

        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        text: bar.text
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
