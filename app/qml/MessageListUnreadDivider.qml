import QtQuick
import Vandrel

// "以下为未读消息" between two hairlines across the row, above the first message that was
// unread on entering the room.
Item {
    id: divider

    property bool embedded: true

    objectName: "room-unread-divider"
    height: visible ? label.implicitHeight + 12 : 0

    Rectangle {
        anchors.left: parent.left
        anchors.right: label.left
        anchors.rightMargin: Theme.spacingS
        y: label.height / 2
        height: 1
        color: Theme.divider
    }

    Text {
        id: label

        anchors.horizontalCenter: parent.horizontalCenter
        text: "以下为未读消息"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: (divider.embedded ? 12 : 11) * Theme.fontScale
        Accessible.role: Accessible.Separator
        Accessible.name: text
    }

    Rectangle {
        anchors.left: label.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: parent.right
        y: label.height / 2
        height: 1
        color: Theme.divider
    }
}
