import QtQuick
import Vandrel

// The left column of the signed-in window: the title strip with the sidebar toggle, the mode
// header, the primary navigation and the conversation history (or, in the messages mode, the
// messaging sidebar), and the account dock. Below 160 pixels only the toggle and the brand mark.
Rectangle {
    id: sidebar

    property string mode: "assistant"
    property bool segmentsVisible: false
    property bool messagesEnabled: false
    property bool messagesUnread: false
    property bool messagesRestoring: false
    property real topInset: 0
    property string displayName
    property string accountLabel
    property bool signOutAvailable: false
    property bool composeDirectAvailable: false
    property bool composeGroupAvailable: false
    // The shell's state, which the messaging list shows and reports to.
    property DesktopShellState shell

    signal toggleRequested()
    signal newConversationRequested()
    signal modeRequested(string mode)
    signal assistantChosen()
    signal messagesChosen()
    signal signOut()
    signal composeDirectRequested()
    signal composeGroupRequested()

    readonly property bool narrow: width < 160
    readonly property real stripHeight: topInset > 0 ? topInset : 48

    objectName: "desktop-sidebar"
    color: Theme.pageBackground

    // The history, the archive toast and the archived dialog's list, over the identity's
    // assistant controller.
    DesktopAssistantHistory {
        id: assistantHistory

        objectName: "desktop-assistant-history-state"
        inputs: sidebar.shell ? sidebar.shell.inputs : null
    }

    Item {
        id: strip

        objectName: "desktop-sidebar-title-strip"
        width: parent.width
        height: sidebar.stripHeight

        SidebarToggleButton {
            objectName: "desktop-sidebar-toggle"
            x: sidebar.narrow ? (parent.width - width) / 2 : parent.width - width - 6
            y: 2
            onActivated: sidebar.toggleRequested()
        }
    }

    BrandMark {
        visible: sidebar.narrow
        anchors.horizontalCenter: parent.horizontalCenter
        y: strip.height + (sidebar.topInset > 0 ? 8 : 0) + 8
    }

    Column {
        id: head

        visible: !sidebar.narrow
        y: strip.height + (sidebar.topInset > 0 ? 8 : 0)
        width: parent.width

        WorkspaceModeHeader {
            width: parent.width
            segmentsVisible: sidebar.segmentsVisible
            messagesSelected: sidebar.mode === "messages"
            messagesUnread: sidebar.messagesUnread
            messagesEnabled: sidebar.messagesEnabled
            onAssistantChosen: sidebar.assistantChosen()
            onMessagesChosen: sidebar.messagesChosen()
        }
    }

    Item {
        id: body

        visible: !sidebar.narrow
        anchors.top: head.bottom
        anchors.bottom: dock.top
        width: parent.width

        Column {
            id: navigation

            objectName: "desktop-primary-navigation"
            visible: sidebar.mode !== "messages"
            x: Theme.spacingS
            width: parent.width - 2 * Theme.spacingS
            spacing: 2

            SidebarNavButton {
                objectName: "desktop-assistant-new-conversation"
                width: parent.width
                label: "新对话"
                icon: "newChat"
                selected: sidebar.mode === "assistant"
                onActivated: sidebar.newConversationRequested()
            }
            SidebarNavButton {
                objectName: "desktop-workspace-mode-assistant"
                width: parent.width
                label: "AI分析"
                icon: "analysis"
                selected: sidebar.mode === "analysis"
                onActivated: sidebar.modeRequested("analysis")
            }
            SidebarNavButton {
                objectName: "desktop-workspace-mode-reports"
                width: parent.width
                label: "AI报表"
                icon: "document"
                selected: sidebar.mode === "reports"
                onActivated: sidebar.modeRequested("reports")
            }
            SidebarNavButton {
                objectName: "desktop-workspace-mode-scheduled-tasks"
                width: parent.width
                label: "定时任务"
                icon: "clock"
                selected: sidebar.mode === "scheduledTasks"
                onActivated: sidebar.modeRequested("scheduledTasks")
            }
        }

        DesktopHistoryList {
            objectName: "desktop-sidebar-history"
            visible: sidebar.mode !== "messages"
            anchors.top: navigation.bottom
            anchors.topMargin: Theme.spacingS
            anchors.bottom: parent.bottom
            width: parent.width
            history: assistantHistory
            onConversationChosen: conversationId => {
                if (sidebar.shell)
                    sidebar.shell.selectConversation(conversationId)
            }
        }

        MessagesRestoringHint {
            visible: sidebar.mode === "messages" && sidebar.messagesRestoring
            anchors.fill: parent
        }

        DesktopImSidebar {
            visible: sidebar.mode === "messages" && !sidebar.messagesRestoring
            anchors.fill: parent
            shell: sidebar.shell
            composeDirectAvailable: sidebar.composeDirectAvailable
            composeGroupAvailable: sidebar.composeGroupAvailable
            onComposeDirectRequested: sidebar.composeDirectRequested()
            onComposeGroupRequested: sidebar.composeGroupRequested()
        }
    }

    DesktopAccountDock {
        id: dock

        visible: !sidebar.narrow
        anchors.bottom: parent.bottom
        width: parent.width
        displayName: sidebar.displayName
        accountLabel: sidebar.accountLabel
        avatarUrl: sidebar.shell && sidebar.shell.inputs ? sidebar.shell.inputs.avatarUrl : ""
        initial: assistantHistory.initialOf(sidebar.displayName.trim() === "" ? "未命名" : sidebar.displayName)
        archivedCount: assistantHistory.archivedCount
        signOutAvailable: sidebar.signOutAvailable
        shell: sidebar.shell
        onSignOut: sidebar.signOut()
        onArchivedRequested: assistantHistory.openArchivedDialog()
    }

    DesktopArchiveToast {
        message: sidebar.visible ? assistantHistory.toastText : ""
        onDismissRequested: assistantHistory.dismissToast()
    }

    DesktopArchivedDialog {
        history: assistantHistory
    }
}
