import QtQuick
import Vandrel

// The assistant's conversation history in the sidebar: "正在加载历史…" until the first load has
// answered, "还没有历史对话" when no group holds a conversation, else the groups (今天, 近 7 天,
// 更早) with their tiles in a scrolling list. Each tile's menu leads to the rename dialog and the
// archive confirmation; what they decide goes to the history, which asks the controller.
Item {
    id: list

    property DesktopAssistantHistory history: null

    signal conversationChosen(string conversationId)

    objectName: "desktop-assistant-history-list"

    Text {
        objectName: "desktop-assistant-history-loading"
        visible: list.history === null || list.history.loading
        anchors.centerIn: parent
        text: "正在加载历史…"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }

    Text {
        objectName: "desktop-assistant-history-empty"
        visible: list.history !== null && list.history.empty
        anchors.centerIn: parent
        text: "还没有历史对话"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }

    DesktopHistoryListView {
        visible: list.history !== null && !list.history.loading && !list.history.empty
        anchors.fill: parent
        bottomMargin: Theme.spacingS
        model: list.history ? list.history.rows : []
        menuConversationId: menu.opened ? menu.conversationId : ""
        delegate: DesktopHistoryRow {}
        onTileChosen: conversationId => list.conversationChosen(conversationId)
        onTileMenuRequested: (conversationId, title, at) => menu.openAt(conversationId, title, at)
    }

    DesktopHistoryMenu {
        id: menu

        onFinished: (conversationId, title, value) => {
            if (value === "rename")
                renameDialog.openFor(conversationId, title)
            else if (value === "archive")
                archiveDialog.openFor(conversationId)
        }
    }

    DesktopRenameConversationDialog {
        id: renameDialog

        onAccepted: (conversationId, title) => {
            if (list.history)
                list.history.rename(conversationId, title)
        }
    }

    DesktopArchiveConfirmDialog {
        id: archiveDialog

        onAccepted: conversationId => {
            if (list.history)
                list.history.archive(conversationId)
        }
    }
}
