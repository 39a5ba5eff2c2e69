import QtQuick
import Vandrel

// The assistant's conversation history in the sidebar: "正在加载历史…" until the first load has
// answered, "还没有历史对话" when no group holds a conversation, else the groups (今天, 近 7 天,
// 更早) with their tiles in a scrolling list. Each tile's menu leads to the rename dialog and the
// archive confirmation; what they decide goes to the history, which asks the controller.
Item {
    id: list

    property DesktopAssistantHistory history: null

    // The conversation being archived and where its tile stood, while its archive runs: its
    // tile goes with the keyboard on it, so the keyboard goes on to the tile that takes its
    // place (or the one above, the last tile gone), or stays on it where the archive failed.
    property string archivingId
    property int archivingIndex: -1

    signal conversationChosen(string conversationId)

    function rowIndexOf(conversationId: string): int {
        const rows = list.history ? list.history.rows : []
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].kind === "tile" && rows[i].conversationId === conversationId)
                return i
        }
        return -1
    }

    // The tile nearest to `index`, at it or below first: group labels take no keyboard.
    function nearestTile(index: int): int {
        const rows = list.history ? list.history.rows : []
        for (let i = Math.max(0, index); i < rows.length; ++i) {
            if (rows[i].kind === "tile")
                return i
        }
        for (let i = Math.min(index, rows.length) - 1; i >= 0; --i) {
            if (rows[i].kind === "tile")
                return i
        }
        return -1
    }

    function focusAfterArchive() {
        if (list.archivingId === "")
            return
        const kept = list.rowIndexOf(list.archivingId)
        const target = kept >= 0 ? kept : list.nearestTile(list.archivingIndex)
        list.archivingId = ""
        list.archivingIndex = -1
        if (target < 0 || !historyView.visible)
            return
        historyView.positionViewAtIndex(target, ListView.Contain)
        const row = historyView.itemAtIndex(target) as DesktopHistoryRow
        if (row)
            row.takeKeyboard()
    }

    objectName: "desktop-assistant-history-list"

    Connections {
        target: list.history

        function onArchiveFinished(conversationId) {
            if (conversationId === list.archivingId)
                focusAfterArchiveLater.restart()
        }
    }

    // The keyboard moves once the list has taken the archive in (the next turn).
    Timer {
        id: focusAfterArchiveLater

        interval: 0
        onTriggered: list.focusAfterArchive()
    }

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
        id: historyView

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
            if (!list.history)
                return
            list.archivingId = conversationId
            list.archivingIndex = list.rowIndexOf(conversationId)
            list.history.archive(conversationId)
        }
    }
}
