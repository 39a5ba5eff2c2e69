import QtQuick
import Vandrel

// The head of an embedded room page until the room's own header takes its place: the room's
// title over a hairline.
Item {
    id: header

    property string title

    objectName: "room-header"
    height: 56

    Text {
        objectName: "room-title"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingXl
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingXl
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.pixelSize: 16 * Theme.fontScale
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
