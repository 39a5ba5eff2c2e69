import QtQuick
import Vandrel

// The messages pane: while messaging is being restored its hint; without a room to show (none
// selected, or its controller still being prepared) "选择一个会话开始聊天"; otherwise the room's
// conversation page over the workspace's controller of the selected room. Each new controller
// gets a fresh page; what the user wrote in a room waits for them in the pane's drafts while
// other rooms show, until messaging ends. While the sidebar is collapsed its toggle lies over the pane, 110 pixels
// from the left, or at the right end of the 130-pixel lead the room's header keeps for it.
Rectangle {
    id: pane

    property bool hasWorkspace: false
    property bool restoring: false
    property bool hasRoom: false
    property string roomTitle
    property bool sidebarCollapsed: false
    property DesktopShellState shell

    signal toggleRequested()

    readonly property QtObject roomController: pane.shell ? pane.shell.roomController : null
    readonly property bool showsRoom: pane.hasWorkspace && pane.hasRoom && pane.roomController !== null

    objectName: "desktop-messages-pane"
    color: Theme.background

    MessagesRestoringHint {
        visible: !pane.hasWorkspace && pane.restoring
        anchors.fill: parent
    }

    Column {
        objectName: "desktop-messages-empty"
        visible: !(!pane.hasWorkspace && pane.restoring) && !pane.showsRoom
        anchors.centerIn: parent
        spacing: Theme.spacingM

        LineIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            kind: "chat"
            color: Theme.hintText
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "选择一个会话开始聊天"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Each room's composer, with its unsent draft, kept while other rooms show. They belong to
    // the messaging session: when it ends they go.
    RoomDraftShelf {
        id: draftShelf

        objectName: "desktop-room-drafts"
        scopeItem: pane
    }

    onHasWorkspaceChanged: if (!pane.hasWorkspace) draftShelf.clear()

    // Keyed by the controller: the loader makes its page again whenever another controller
    // comes, so no state of the last room's page carries over but its draft.
    Loader {
        id: roomLoader

        anchors.fill: parent
        active: false
        visible: pane.showsRoom
        sourceComponent: roomPage
        onLoaded: if (pane.shell) pane.shell.bindRoomPage((roomLoader.item as RoomPage).pageState)
    }

    Component {
        id: roomPage

        RoomPage {
            objectName: "desktop-messages-room"
            manageAttachment: false
        }
    }

    onRoomControllerChanged: {
        roomLoader.active = false
        roomLoader.active = pane.roomController !== null
    }
    Component.onCompleted: roomLoader.active = pane.roomController !== null

    // The page takes its room's kept draft as soon as both are there, before its first frame.
    Binding {
        target: roomLoader.item as RoomPage
        property: "drafts"
        value: draftShelf
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "controller"
        value: pane.roomController
    }
    // The artifact cards of the room's messages open in the shell's file preview.
    Binding {
        target: roomLoader.item as RoomPage
        property: "filePreview"
        value: pane.shell ? pane.shell.filePreview : null
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "roomPeople"
        value: pane.shell && pane.shell.inputs ? pane.shell.inputs.roomPeople : null
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "title"
        value: pane.roomTitle
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "isGroup"
        value: pane.shell ? pane.shell.selectedRoomIsGroup : true
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "active"
        value: pane.shell ? pane.shell.workspaceActive : false
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "lifecycle"
        value: pane.shell ? pane.shell.lifecycle : null
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "viewingFence"
        value: pane.shell ? pane.shell.viewingFence : null
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "reducedMotion"
        value: pane.shell ? pane.shell.reducedMotion : false
    }
    Binding {
        target: roomLoader.item as RoomPage
        property: "headerLead"
        value: pane.sidebarCollapsed ? 130 : 0
    }

    SidebarToggleButton {
        objectName: "desktop-messages-sidebar-toggle"
        visible: pane.sidebarCollapsed
        // Over the empty pane 110 from the left; before a room's header at the right end of
        // its 130-pixel lead.
        x: pane.showsRoom ? 130 - width : 110
        y: 2
        onActivated: pane.toggleRequested()
    }
}
