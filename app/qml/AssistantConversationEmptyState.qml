import QtQuick
import Vandrel

// An empty conversation without suggestions: "VandrelAI" and the line under it, 48 px below
// the top.
Item {
    objectName: "assistant-conversation-empty"
    implicitHeight: 48 + column.implicitHeight

    Column {
        id: column

        y: 48
        width: parent.width
        spacing: 6

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "VandrelAI"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 26 * Theme.fontScale
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "你的服装经营智能助手"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
        }
    }
}
