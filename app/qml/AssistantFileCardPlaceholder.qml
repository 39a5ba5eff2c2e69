import QtQuick
import Vandrel

// Where an answer's or a question's file card goes until the file cards of artifacts and
// assistant documents are built: the file's name under a label that says what will stand here.
Rectangle {
    id: card

    required property var modelData

    objectName: "assistant-file-card-placeholder-" + card.modelData.id
    implicitWidth: 280
    implicitHeight: 56
    radius: 12
    color: Theme.background
    border.width: 1
    border.color: Theme.outline

    Accessible.role: Accessible.StaticText
    Accessible.name: card.modelData.name

    Column {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: card.width - 28
        spacing: 2

        Text {
            width: parent.width
            text: card.modelData.name
            color: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.Medium
            elide: Text.ElideMiddle
        }

        Text {
            text: card.modelData.document ? "文档卡片（待接入）" : "文件卡片（待接入）"
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }
    }
}
