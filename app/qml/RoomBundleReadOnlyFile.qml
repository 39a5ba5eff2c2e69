import QtQuick
import Vandrel

// A file inside a forwarded chat record, shown for reading only: an image icon on a tinted
// square for a picture, a file icon otherwise, the name on one line and the size under it. At
// most 300 wide; it does not react to taps.
Rectangle {
    id: card

    property string fileName
    property string sizeLabel
    property bool image: false

    objectName: "room-bundle-detail-file"
    implicitWidth: 300
    implicitHeight: 56
    radius: Theme.radiusM
    color: Theme.background
    border.width: 1
    border.color: Theme.divider
    Accessible.role: Accessible.StaticText
    Accessible.name: "文件 " + card.fileName + (card.sizeLabel !== "" ? " " + card.sizeLabel : "")

    Rectangle {
        id: iconSquare

        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 8
        color: card.image ? Theme.accentBlueTint : Theme.pageBackground

        RoomIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            kind: card.image ? "image" : "file"
            color: card.image ? Theme.accentBlue : Theme.textSecondary
        }
    }

    Column {
        anchors.left: iconSquare.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            text: card.fileName
            textFormat: Text.PlainText
            color: Theme.textPrimary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: 14 * Theme.fontScale
        }

        Text {
            width: parent.width
            visible: card.sizeLabel !== ""
            text: card.sizeLabel
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }
    }
}
