import QtQuick
import Vandrel

// The 64-pixel row under the sidebar's title strip: the brand mark, then either the segmented
// control "AI 助手" / "消息" or, without messaging, the plain title "AI 助手".
Item {
    id: header

    property bool segmentsVisible: false
    property bool messagesSelected: false
    property bool messagesUnread: false
    property bool messagesEnabled: false

    signal assistantChosen()
    signal messagesChosen()

    objectName: "desktop-workspace-mode-header"
    height: 64

    BrandMark {
        id: brand

        x: 16
        anchors.verticalCenter: parent.verticalCenter
    }

    Rectangle {
        objectName: "desktop-workspace-mode-segments"
        visible: header.segmentsVisible
        anchors.left: brand.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        height: 34
        radius: Theme.radiusS
        color: Theme.darkTint

        Row {
            anchors.fill: parent
            anchors.margins: 3
            spacing: 0

            ModeSegment {
                objectName: "desktop-workspace-mode-segment-assistant"
                width: parent.width / 2
                height: parent.height
                label: "AI 助手"
                selected: !header.messagesSelected
                onActivated: header.assistantChosen()
            }

            ModeSegment {
                objectName: "desktop-workspace-mode-segment-messages"
                width: parent.width / 2
                height: parent.height
                label: "消息"
                selected: header.messagesSelected
                unread: header.messagesUnread
                enabled: header.messagesEnabled
                onActivated: header.messagesChosen()
            }
        }
    }

    Text {
        objectName: "desktop-workspace-mode-title"
        visible: !header.segmentsVisible
        anchors.left: brand.right
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: "AI 助手"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 16 * Theme.fontScale
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
