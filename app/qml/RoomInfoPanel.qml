import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The room's information as a side panel beside the conversation: a raised surface with its
// own page stack, whose first page is the 64 px bar (the heading and the close button) over the
// details. The member pages open inside the panel, and so do its confirmations and the rename
// editor; closing the panel drops them all.
Rectangle {
    id: panel

    property QtObject controller
    property RoomPageState pageState
    property RoomPeopleAccess people
    property string title
    property bool isGroup: true
    readonly property RoomInfoState info: infoState

    // The panel asks to be closed: its close button, Esc, after a leave or a disband. A leave
    // reaches the page through its page state, since the page closes the panel first.
    signal closeRequested()

    // A member page pushed over the details; the keyboard follows (settlePageFocus).
    function openPage(page: Component, properties: var) {
        stack.opener = panel.Window.activeFocusItem
        stack.push(page, properties)
    }

    // Once a page stands: a page that opened takes the keyboard at its first control (the
    // control that opened it is hidden with the details, and the focus would leave the panel),
    // and back on the details the keyboard returns to that control.
    function settlePageFocus() {
        if (stack.busy || !stack.currentItem)
            return
        if (stack.depth > 1) {
            const first = stack.currentItem.nextItemInFocusChain(true)
            if (first && panel.holds(first))
                first.forceActiveFocus(Qt.TabFocusReason)
            else
                stack.currentItem.forceActiveFocus()
        } else if (stack.opener && stack.opener.visible && stack.opener.enabled) {
            stack.opener.forceActiveFocus(Qt.TabFocusReason)
            stack.opener = null
        } else {
            panel.forceActiveFocus()
        }
    }

    function holds(item: Item): bool {
        for (let at = item; at; at = at.parent) {
            if (at === stack.currentItem)
                return true
        }
        return false
    }

    objectName: "desktop-room-info-panel"
    color: Theme.pageBackground
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: infoState.heading

    // Tab walks the panel round like a dialog's: a press beside it closes it, so the keyboard
    // leaving it for the conversation would leave Escape with nobody to close it. While the
    // panel holds the keyboard, Tab and Backtab are its own and follow the focus chain, from its
    // last control back to its first and the other way.
    function inside(item: Item): bool {
        for (let at = item; at; at = at.parent) {
            if (at === panel)
                return true
        }
        return false
    }

    function moveFocus(forward: bool) {
        const from = panel.Window.activeFocusItem
        const next = from ? from.nextItemInFocusChain(forward) : null
        if (next && next !== from && panel.inside(next)) {
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            return
        }
        const first = panel.nextItemInFocusChain(true)
        if (!first || !panel.inside(first)) {
            panel.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        let last = first
        for (let at = first.nextItemInFocusChain(true); at && at !== first && panel.inside(at);
             at = at.nextItemInFocusChain(true))
            last = at
        const target = forward ? first : last
        target.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    // The panel is no focus scope, so its own activeFocus is false while a control in it has it.
    readonly property bool holdsKeyboard: panel.visible && panel.inside(panel.Window.activeFocusItem)

    Shortcut {
        sequences: ["Tab"]
        enabled: panel.holdsKeyboard
        onActivated: panel.moveFocus(true)
    }

    Shortcut {
        sequences: ["Backtab", "Shift+Tab"]
        enabled: panel.holdsKeyboard
        onActivated: panel.moveFocus(false)
    }

    Keys.onEscapePressed: panel.closeRequested()
    // Escape is the panel's while it has the keyboard, before the window's own Escape (the
    // shell's, which would otherwise clear the messaging search first).
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape

    RoomInfoState {
        id: infoState

        controller: panel.controller
        pageState: panel.pageState
        people: panel.people
        title: panel.title
        isGroup: panel.isGroup
        desktopPanel: true
        columns: 4
        onCloseRequested: panel.closeRequested()
        // The agent page opens inside the panel and leaves it once it closed.
        onAgentPageChanged: {
            if (infoState.agentPage)
                panel.openPage(agentPickerPage, {"pageModel": infoState.agentPage})
            else if (stack.depth > 1)
                stack.pop(null)
        }
    }

    // Presses on the panel's own background stay with it: beside it, a press closes it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    // The panel's raised edge towards the conversation.
    Rectangle {
        width: 1
        height: parent.height
        color: Theme.divider
        z: 2
    }

    Timer {
        id: pageFocusLater

        interval: 0
        onTriggered: panel.settlePageFocus()
    }

    StackView {
        id: stack

        // The control that opened the page on top, to take the keyboard again when it closes.
        property Item opener: null

        objectName: "room-info-stack"
        anchors.fill: parent
        initialItem: bodyPage
        onBusyChanged: panel.settlePageFocus()
        // Without a transition the stack is never busy: the page stands a turn later.
        onDepthChanged: pageFocusLater.restart()
    }

    // The panel body: the bar over the details. The member pages are pushed over it.
    Item {
        id: bodyPage

        Rectangle {
            id: bar

            objectName: "desktop-room-info-bar"
            width: parent.width
            height: 64
            color: Theme.pageBackground

            Text {
                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                width: closeButton.x - x - Theme.spacingS
                text: infoState.heading
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.pixelSize: 17 * Theme.fontScale
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            PressSurface {
                id: closeButton

                objectName: "desktop-room-info-close"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 16
                color: closeHover.hovered ? Theme.hoverFill : "transparent"
                Accessible.name: "关闭聊天信息"
                onActivated: panel.closeRequested()

                ToolTip.visible: closeHover.hovered
                ToolTip.text: "关闭聊天信息"
                ToolTip.delay: 500

                HoverHandler {
                    id: closeHover
                }

                Rectangle {
                    anchors.centerIn: parent
                    width: 14
                    height: 1.6
                    rotation: 45
                    color: Theme.textSecondary
                }

                Rectangle {
                    anchors.centerIn: parent
                    width: 14
                    height: 1.6
                    rotation: -45
                    color: Theme.textSecondary
                }
            }
        }

        RoomInfoBody {
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            info: infoState
            onAllMembersRequested: panel.openPage(allMembersPage, {"controller": panel.controller, "info": infoState})
            onRemoveMembersRequested: panel.openPage(removeMembersPage, {"controller": panel.controller})
            onTransferRequested: panel.openPage(transferOwnerPage, {"controller": panel.controller})
            onRenameRequested: {
                const editor = renameEditor.createObject(panel, {"controller": panel.controller, "info": infoState})
                if (editor)
                    (editor as GroupRenameEditor).open()
            }
            onAddAgentRequested: infoState.addAgent()
        }
    }

    // The pages go back to the panel body through the stack that shows them.
    Component {
        id: allMembersPage

        AllRoomMembersPage {
            onBack: StackView.view.pop()
        }
    }

    Component {
        id: removeMembersPage

        RemoveRoomMembersPage {
            onBack: StackView.view.pop()
        }
    }

    Component {
        id: transferOwnerPage

        TransferOwnerPage {
            onBack: StackView.view.pop()
        }
    }

    Component {
        id: agentPickerPage

        AgentPickerPage {}
    }

    // One editor per opening: each starts from the room's title of that moment.
    Component {
        id: renameEditor

        GroupRenameEditor {
            onDone: destroy()
        }
    }

    RoomConfirmDialog {
        parent: panel
        keyPrefix: "room-info-confirm"
        asking: infoState.confirmOpen
        title: infoState.confirmTitle
        text: infoState.confirmText
        yesText: infoState.confirmYes
        danger: infoState.confirmDanger
        onAnswered: yes => infoState.answerConfirm(yes)
    }

}
