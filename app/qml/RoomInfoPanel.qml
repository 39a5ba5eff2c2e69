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

    // The panel asks to be closed: its close button, Esc, after a leave or a disband.
    signal closeRequested()
    // The user left the group.
    signal leftGroup()

    objectName: "desktop-room-info-panel"
    color: Theme.pageBackground
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: infoState.heading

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
        onLeft: panel.leftGroup()
        onCloseRequested: panel.closeRequested()
        // The agent page opens inside the panel and leaves it once it closed.
        onAgentPageChanged: {
            if (infoState.agentPage)
                stack.push(agentPickerPage, {"pageModel": infoState.agentPage})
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

    StackView {
        id: stack

        objectName: "room-info-stack"
        anchors.fill: parent
        initialItem: bodyPage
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
                border.width: activeFocus ? 2 : 0
                border.color: Theme.primary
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
            onAllMembersRequested: stack.push(allMembersPage, {"controller": panel.controller, "info": infoState})
            onRemoveMembersRequested: stack.push(removeMembersPage, {"controller": panel.controller})
            onTransferRequested: stack.push(transferOwnerPage, {"controller": panel.controller})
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
