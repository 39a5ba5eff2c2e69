import QtQuick
import Vandrel

// The messages pane: while messaging is being restored its hint; without a room shown "选择一个
// 会话开始聊天"; otherwise the place of the room's conversation. While the sidebar is collapsed
// its toggle lies over the pane, 110 pixels from the left.
Rectangle {
    id: pane

    property bool hasWorkspace: false
    property bool restoring: false
    property bool hasRoom: false
    property string roomTitle
    property bool sidebarCollapsed: false

    signal toggleRequested()

    objectName: "desktop-messages-pane"
    color: Theme.background

    MessagesRestoringHint {
        visible: !pane.hasWorkspace && pane.restoring
        anchors.fill: parent
    }

    Column {
        objectName: "desktop-messages-empty"
        visible: !(!pane.hasWorkspace && pane.restoring) && !pane.hasRoom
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
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    PendingSectionLabel {
        objectName: "desktop-messages-room-pending"
        visible: pane.hasWorkspace && pane.hasRoom
        anchors.fill: parent
        anchors.margins: Theme.spacingXl
        title: pane.roomTitle
        detail: "会话内容"
    }

    SidebarToggleButton {
        objectName: "desktop-messages-sidebar-toggle"
        visible: pane.sidebarCollapsed
        // Over the empty pane 110 from the left; before a room's header at the right end of
        // its 130-pixel lead.
        x: pane.hasRoom ? 130 - width : 110
        y: 2
        onActivated: pane.toggleRequested()
    }
}
