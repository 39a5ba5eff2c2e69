import QtQuick
import Vandrel

// The assistant pane: a new conversation's title and the line under it, and the places of the
// conversation and of the composer, which arrive with their own work.
Rectangle {
    id: pane

    property string subtitle
    property bool sidebarCollapsed: false

    signal toggleRequested()

    // Called when the shell moves the focus to the composer.
    function focusComposer() {
        composer.forceActiveFocus()
    }

    objectName: "desktop-assistant-pane"
    color: Theme.background

    WorkspacePaneHeader {
        id: header

        width: parent.width
        title: "新对话"
        sidebarCollapsed: pane.sidebarCollapsed
        onToggleRequested: pane.toggleRequested()
    }

    Column {
        id: hero

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: conversation.top
        anchors.bottomMargin: Theme.spacingXl
        spacing: 6

        Text {
            objectName: "desktop-assistant-hero-title"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "VandrelAI"
            color: Theme.textPrimary
            font.pixelSize: 26 * Theme.fontScale
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "desktop-assistant-hero-subtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: pane.subtitle
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
        }
    }

    PendingSectionLabel {
        id: conversation

        objectName: "desktop-assistant-conversation-pending"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: composer.top
        anchors.bottomMargin: Theme.spacingL
        width: Math.min(parent.width - 2 * Theme.spacingXl, 760)
        height: Math.max(48, Math.min(160, parent.height - header.height - 320))
        title: "助手对话"
        detail: "问题、回答与文件卡片"
    }

    PendingSectionLabel {
        id: composer

        objectName: "desktop-assistant-composer-pending"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingXl
        width: Math.min(parent.width - 2 * Theme.spacingXl, 760)
        height: 96
        title: "输入框"
        detail: "发送问题与附件"
        activeFocusOnTab: true
        border.color: activeFocus ? Theme.primary : Theme.outline
    }
}
