import QtQuick
import Vandrel

// Fills its place while the messaging identity is being restored: a small accent spinner over
// "正在恢复消息…".
Item {
    objectName: "desktop-messages-restoring"

    Accessible.role: Accessible.StaticText
    Accessible.name: "正在恢复消息…"

    Column {
        anchors.centerIn: parent
        spacing: Theme.spacingS

        LineIcon {
            objectName: "desktop-messages-restoring-spinner"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.iconM
            height: Theme.iconM
            kind: "spinner"
            color: Theme.primary
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "正在恢复消息…"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
        }
    }
}
