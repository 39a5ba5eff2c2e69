import QtQuick
import Vandrel

// The signed-in window: the sidebar, its divider with the resize handle, and the workspace's
// five panes in one stack (assistant, analysis, reports, scheduled tasks, messages), of which
// only the current mode's shows while all keep their state. The state (modes, sidebar width,
// the messaging toolbar) is DesktopShellState's; this view lays it out and reports to it.
FocusScope {
    id: root

    property DesktopShellInputs inputs
    // The sidebar's collapse: 1 expanded, 0 collapsed, running between them over 220 ms.
    property real transition: 1
    readonly property real slotWidth: (shellState.sidebarWidth + 1) * root.transition
    readonly property bool collapsed: shellState.sidebarCollapsed

    signal signOut()

    objectName: "desktop-shell"

    Accessible.role: Accessible.Pane
    Accessible.name: "工作台"

    DesktopShellState {
        id: shellState

        objectName: "desktop-shell-state"
        inputs: root.inputs
        availableWidth: root.width
        dialogParent: root
    }

    onCollapsedChanged: {
        slide.stop()
        const target = root.collapsed ? 0 : 1
        // A sidebar already taken down (reduced motion, or collapsed as the user left it at the
        // last start) is not watched closing.
        if (shellState.reducedMotion || (root.collapsed && !shellState.sidebarBuilt)) {
            root.transition = target
            shellState.finishSidebarTransition()
            return
        }
        slide.to = target
        slide.start()
    }

    NumberAnimation {
        id: slide

        target: root
        property: "transition"
        duration: 220
        easing.type: Easing.OutCubic
        onFinished: shellState.finishSidebarTransition()
    }

    Component.onCompleted: root.forceActiveFocus()

    Connections {
        target: shellState

        function onComposerFocusRequested() {
            assistantPane.focusComposer()
        }
        function onHandleFocusReleased() {
            if (handle.activeFocus)
                root.forceActiveFocus()
        }
    }

    Connections {
        target: shellState.filePreview

        function onNoticeRequested(text: string, revealPath: string) {
            fileNotice.show(text, revealPath)
        }
    }

    Shortcut {
        sequences: ["Ctrl+N"]
        context: Qt.WindowShortcut
        onActivated: shellState.startNewConversation()
    }
    Shortcut {
        sequences: ["Ctrl+B", "Ctrl+\\"]
        context: Qt.WindowShortcut
        onActivated: shellState.toggleSidebar()
    }
    Shortcut {
        sequences: ["Ctrl+F"]
        context: Qt.WindowShortcut
        enabled: shellState.mode === "messages"
        onActivated: shellState.openImSearch()
    }
    Shortcut {
        sequences: ["Escape"]
        context: Qt.WindowShortcut
        enabled: shellState.escapeBound
        onActivated: shellState.handleEscape()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Item {
        id: slot

        objectName: "desktop-sidebar-slot"
        width: root.slotWidth
        height: parent.height
        clip: true
        opacity: Math.max(0, Math.min(1, root.transition))
        enabled: !shellState.sidebarCollapsed
        Accessible.ignored: shellState.sidebarCollapsed

        DesktopSidebar {
            objectName: "desktop-sidebar"
            visible: shellState.sidebarBuilt
            x: slot.width - (shellState.sidebarWidth + 1)
            width: shellState.sidebarWidth
            height: slot.height
            mode: shellState.mode
            segmentsVisible: shellState.segmentsVisible
            messagesEnabled: shellState.messagesSegmentEnabled
            messagesUnread: shellState.messagesUnread
            messagesRestoring: shellState.messagesRestoring
            topInset: shellState.topInset
            displayName: root.inputs ? root.inputs.displayName : ""
            accountLabel: root.inputs ? root.inputs.accountLabel : ""
            signOutAvailable: root.inputs ? root.inputs.signOutAvailable : false
            composeDirectAvailable: root.inputs ? root.inputs.composeDirectChatAvailable : false
            composeGroupAvailable: root.inputs ? root.inputs.composeGroupChatAvailable : false
            shell: shellState
            onComposeDirectRequested: root.inputs.composeDirectChat()
            onComposeGroupRequested: root.inputs.composeGroupChat()
            onToggleRequested: shellState.toggleSidebar()
            onNewConversationRequested: shellState.startNewConversation()
            onModeRequested: mode => shellState.selectMode(mode)
            onAssistantChosen: shellState.selectAssistantSide()
            onMessagesChosen: shellState.selectMode("messages")
            onSignOut: root.signOut()
        }
    }

    Item {
        id: stack

        objectName: "desktop-pane-stack"
        x: root.slotWidth
        width: root.width - x - (shellState.filePreview.paneShown ? shellState.filePreviewWidth + 1 : 0)
        height: parent.height

        AssistantPane {
            id: assistantPane

            anchors.fill: parent
            visible: shellState.modeIndex === 0
            inputs: root.inputs
            filePreview: shellState.filePreview
            sidebarCollapsed: shellState.sidebarCollapsed
            onToggleRequested: shellState.toggleSidebar()
        }

        AnalysisPane {
            anchors.fill: parent
            visible: shellState.modeIndex === 1
            sidebarCollapsed: shellState.sidebarCollapsed
            prompts: assistantPane.paneState.analysisPrompts
            catalogEnabled: !assistantPane.paneState.sendingDisabled
            onToggleRequested: shellState.toggleSidebar()
            onPromptChosen: prompt => {
                shellState.selectMode("assistant")
                assistantPane.paneState.startAnalysisPrompt(prompt.id)
            }
        }

        FeaturePlaceholderPane {
            objectName: "desktop-reports-pane"
            anchors.fill: parent
            visible: shellState.modeIndex === 2
            title: "AI报表"
            message: "AI报表功能即将开放"
            icon: "document"
            sidebarCollapsed: shellState.sidebarCollapsed
            onToggleRequested: shellState.toggleSidebar()
        }

        FeaturePlaceholderPane {
            objectName: "desktop-scheduled-tasks-pane"
            anchors.fill: parent
            visible: shellState.modeIndex === 3
            title: "定时任务"
            message: "定时任务功能即将开放"
            icon: "clock"
            sidebarCollapsed: shellState.sidebarCollapsed
            onToggleRequested: shellState.toggleSidebar()
        }

        MessagesPane {
            anchors.fill: parent
            visible: shellState.modeIndex === 4
            hasWorkspace: shellState.hasWorkspace
            restoring: shellState.messagesRestoring
            hasRoom: shellState.hasSelectedRoom
            roomTitle: shellState.selectedRoomTitle
            sidebarCollapsed: shellState.sidebarCollapsed
            shell: shellState
            onToggleRequested: shellState.toggleSidebar()
        }
    }

    // Files dropped on the workspace join the assistant's unsent question, in the assistant and
    // the analysis modes, while the provider takes attachments.
    DropArea {
        objectName: "desktop-workspace-drop"
        x: stack.x
        width: stack.width
        height: stack.height
        enabled: assistantPane.paneState.attachOffered
                 && (shellState.mode === "assistant" || shellState.mode === "analysis")
        onEntered: drag => {
            drag.accept(Qt.CopyAction)
            assistantPane.paneState.dragOver = true
        }
        onExited: assistantPane.paneState.dragOver = false
        onDropped: drop => {
            drop.accept(Qt.CopyAction)
            assistantPane.paneState.dropUrls(drop.urls)
        }
    }

    Rectangle {
        objectName: "desktop-workspace-drop-overlay"
        x: stack.x
        width: stack.width
        height: stack.height
        visible: assistantPane.paneState.dragOver
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)

        Rectangle {
            anchors.centerIn: parent
            width: dropText.implicitWidth + 48
            height: 56
            radius: 14
            color: Theme.background
            border.width: 1
            border.color: Theme.primary

            Text {
                id: dropText

                anchors.centerIn: parent
                text: "松开以添加附件"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 15 * Theme.fontScale
                font.weight: Font.DemiBold
            }
        }
    }

    Rectangle {
        readonly property real thickness: shellState.dragging || shellState.handleFocused ? 2 : 1

        objectName: "desktop-sidebar-divider"
        x: Math.max(0, root.slotWidth - 0.5 - thickness / 2)
        width: thickness
        height: parent.height
        opacity: Math.max(0, Math.min(1, root.transition))
        color: shellState.dragging || shellState.handleFocused ? Theme.primary
                                                     : (shellState.handleHovered ? Qt.rgba(0.85, 0.47, 0.34, 0.55)
                                                                            : Theme.divider)
    }

    SidebarResizeHandle {
        id: handle

        shell: shellState
        visible: shellState.handleVisible
        x: root.slotWidth - 8.5
        y: shellState.topInset > 0 ? 48 : 0
        height: parent.height - y
    }

    Rectangle {
        objectName: "desktop-file-preview-divider"
        visible: shellState.filePreview.paneShown
        x: stack.x + stack.width
        width: 1
        height: parent.height
        color: Theme.divider
    }

    DesktopArtifactPreviewPane {
        id: previewPane

        // The control that had the keyboard when the pane opened (a card's preview) takes it
        // back when the pane closes, by Escape or its close button.
        readonly property bool shown: shellState.filePreview.paneShown
        property Item opener: null

        onShownChanged: {
            if (previewPane.shown) {
                previewPane.opener = root.Window.activeFocusItem
                return
            }
            const back = previewPane.opener
            previewPane.opener = null
            if (back !== null && back.visible && back.enabled)
                back.forceActiveFocus(Qt.OtherFocusReason)
        }

        visible: shellState.filePreview.paneShown
        x: stack.x + stack.width + 1
        width: shellState.filePreviewWidth
        height: parent.height
        binding: shellState.filePreview.binding
        reducedMotion: shellState.reducedMotion
        onCloseRequested: shellState.filePreview.closeFilePreview()
    }

    DesktopFileNotice {
        id: fileNotice

        onRevealRequested: path => shellState.filePreview.revealSaved(path)
    }

    // The account menu's dialogs: the software update dialog and the profile card.
    DesktopAccountDialogHost {
        objectName: "desktop-account-dialogs"
        shell: shellState
        inputs: root.inputs
    }
}
