import QtQuick
import Vandrel

// The composer's frame while a room image hovers over it or is being added: the accent frame
// with "松开放入输入框", the red one with the nine-image limit, or a spinner with
// "正在加入图片…". It lets the pointer through.
Item {
    id: root

    // "", "accept", "reject" or "busy".
    property string hint

    readonly property color tone: root.hint === "reject" ? "#ff5f57" : Theme.primary

    opacity: root.hint === "" ? 0 : 1
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation {
            duration: 120
        }
    }

    Rectangle {
        objectName: "room-image-composer-frame"
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.08)
        border.width: 2
        border.color: root.tone
    }

    Rectangle {
        objectName: root.hint === "busy" ? "room-image-composer-busy"
                  : root.hint === "reject" ? "room-image-composer-reject-hint" : "room-image-composer-accept-hint"
        anchors.centerIn: parent
        width: pillRow.implicitWidth + 24
        height: 30
        radius: 15
        color: "white"
        border.width: 1
        border.color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.5)

        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6

            RoomIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                visible: root.hint === "busy"
                kind: "spinner"
                color: root.tone
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.hint === "busy" ? "正在加入图片…"
                    : root.hint === "reject" ? "一条消息最多 9 张图片，请分多条发送" : "松开放入输入框"
                textFormat: Text.PlainText
                color: root.hint === "reject" ? "#ff5f57" : Theme.textPrimary
                font.pixelSize: 12 * Theme.fontScale
            }
        }
    }
}
