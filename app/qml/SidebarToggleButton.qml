import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The 32-pixel button with the sidebar-panel icon that collapses and expands the sidebar. One
// of the two controls of the shell with a hover tooltip.
Rectangle {
    id: button

    signal activated()

    objectName: "desktop-sidebar-toggle"
    width: 32
    height: 32
    radius: Theme.radiusS
    color: hover.hovered ? Theme.darkTint : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: "切换边栏"
    Accessible.description: "切换边栏  Ctrl+B"
    Accessible.onPressAction: button.activated()

    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: "切换边栏  Ctrl+B"

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            button.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover
    }

    ExclusiveTapHandler {
        onTapped: button.activated()
    }

    LineIcon {
        objectName: "desktop-sidebar-panel-icon"
        anchors.centerIn: parent
        width: 20
        height: 20
        kind: "sidebarPanel"
        color: "#666666"
    }
}
