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
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }

    Text {
        objectName: "desktop-assistant-history-empty"
        visible: list.history !== null && list.history.empty
        anchors.centerIn: parent
        text: "还没有历史对话"
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }

    Flickable {
        id: flick

        objectName: "desktop-assistant-history-scroll"
        visible: list.history !== null && !list.history.loading && !list.history.empty
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column

            x: Theme.spacingS
            width: flick.width - 2 * Theme.spacingS
            bottomPadding: Theme.spacingS

            Repeater {
                model: list.history ? list.history.rows : []

                delegate: Loader {
                    id: row

                    required property var modelData

                    width: column.width
                    sourceComponent: row.modelData.kind === "label" ? groupLabel : historyTile

                    Component {
                        id: groupLabel

                        Text {
                            objectName: "desktop-assistant-history-group"
                            leftPadding: 10
                            topPadding: Theme.spacingL
                            bottomPadding: 6
                            text: row.modelData.title
                            color: Theme.textSecondary
                            font.pixelSize: 12 * Theme.fontScale
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                    }

                    Component {
                        id: historyTile

                        DesktopHistoryTile {
                            id: tileItem

                            conversationId: row.modelData.conversationId
                            title: row.modelData.title
                            dateText: row.modelData.dateText
                            selected: row.modelData.selected
                            menuOpen: menu.opened && menu.conversationId === tileItem.conversationId
                            onActivated: list.conversationChosen(tileItem.conversationId)
                            onMenuRequested: at => menu.openAt(tileItem.conversationId, tileItem.title, at)
                        }
                    }
                }
            }
        }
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
