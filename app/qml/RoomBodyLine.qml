import QtQuick
import Vandrel

// A body that only says what it cannot show: an icon and a grey italic line ("内容不可见",
// "[不支持的消息]").
Row {
    id: root

    property string icon
    property string label

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label

    RoomIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        kind: root.icon
    }

    Text {
        text: root.label
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 14 * Theme.fontScale
        font.italic: true
    }
}
