import QtQuick
import Vandrel

// The guide above the message list while messages are being selected: the pill "选择以下消息"
// centred between two hairlines.
Item {
    id: guide

    objectName: "room-selection-guide"
    implicitHeight: 10 + pill.height + 2

    Rectangle {
        x: 16
        y: 10 + pill.height / 2
        width: pill.x - 8 - x
        height: 1
        color: Theme.divider
    }

    Rectangle {
        id: pill

        y: 10
        anchors.horizontalCenter: parent.horizontalCenter
        width: label.implicitWidth + 24
        height: label.implicitHeight + 8
        radius: height / 2
        color: "white"
        border.width: 1
        border.color: "#40d97757"

        Text {
            id: label

            anchors.centerIn: parent
            text: "选择以下消息"
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 12 * Theme.fontScale
            color: Theme.primaryDeep
        }
    }

    Rectangle {
        x: pill.x + pill.width + 8
        y: 10 + pill.height / 2
        width: guide.width - 16 - x
        height: 1
        color: Theme.divider
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: "选择以下消息"
}
