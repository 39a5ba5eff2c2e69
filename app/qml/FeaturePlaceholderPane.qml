import QtQuick
import Vandrel

// A workspace pane whose feature is still to come: the pane header with its title and, in the
// middle, a grey 28-pixel icon over the message.
Rectangle {
    id: pane

    property string title
    property string message
    property string icon
    property bool sidebarCollapsed: false

    signal toggleRequested()

    color: Theme.background

    WorkspacePaneHeader {
        id: header

        width: parent.width
        title: pane.title
        sidebarCollapsed: pane.sidebarCollapsed
        onToggleRequested: pane.toggleRequested()
    }

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: header.height / 2
        spacing: Theme.spacingM

        LineIcon {
            objectName: "desktop-placeholder-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            kind: pane.icon
            color: Theme.hintText
        }

        Text {
            objectName: "desktop-placeholder-message"
            anchors.horizontalCenter: parent.horizontalCenter
            text: pane.message
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
