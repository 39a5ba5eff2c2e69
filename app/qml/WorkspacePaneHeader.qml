import QtQuick
import Vandrel

// The 48-pixel head of a workspace pane: its title, and while the sidebar is collapsed the
// sidebar toggle before it (the title then starts 110 pixels from the left, else 40).
Item {
    id: header

    property string title
    property bool sidebarCollapsed: false

    signal toggleRequested()

    height: 48

    SidebarToggleButton {
        objectName: "desktop-pane-sidebar-toggle"
        visible: header.sidebarCollapsed
        x: 70
        y: 8
        onActivated: header.toggleRequested()
    }

    Text {
        objectName: "desktop-pane-title"
        x: header.sidebarCollapsed ? 110 : 40
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 15 * Theme.fontScale
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
