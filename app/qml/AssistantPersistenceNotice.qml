import QtQuick
import Vandrel

// The history's notice over the conversation: an information icon and the text on a light grey
// panel, read out when it appears.
Rectangle {
    id: notice

    property string text

    objectName: "assistant-persistence-notice"
    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: "#FFF1F1F2"

    Accessible.role: Accessible.AlertMessage
    Accessible.name: notice.text

    Row {
        id: row

        x: 12
        y: 10
        width: notice.width - 24
        spacing: 8

        AssistantIcon {
            width: 18
            height: 18
            kind: "info"
            color: Theme.textSecondary
        }

        Text {
            width: row.width - 26
            text: notice.text
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
}
