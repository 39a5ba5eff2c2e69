import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The 16-pixel strip over the sidebar's divider that sizes the sidebar: drag it, step it with
// the arrow keys (10 pixels, 40 with Shift), send it to an end with Home and End, double-click
// it for the default width. Escape is bound only while a drag runs.
Item {
    id: handle

    property DesktopShellState shell

    objectName: "desktop-assistant-sidebar-resize"
    width: 16
    activeFocusOnTab: true

    Accessible.role: Accessible.Slider
    Accessible.name: "左侧栏宽度"
    Accessible.description: handle.shell ? handle.shell.sidebarWidthText : ""
    Accessible.focusable: true
    Accessible.onIncreaseAction: if (handle.shell) handle.shell.adjustSidebarWidth(10)
    Accessible.onDecreaseAction: if (handle.shell) handle.shell.adjustSidebarWidth(-10)

    ToolTip.visible: pointer.containsMouse && !pointer.pressed
    ToolTip.delay: 600
    ToolTip.text: "拖动调整宽度，双击恢复默认"

    onActiveFocusChanged: if (handle.shell) handle.shell.handleFocused = handle.activeFocus

    Keys.onPressed: event => {
        if (!handle.shell)
            return
        const wide = (event.modifiers & Qt.ShiftModifier) !== 0
        const plain = (event.modifiers & ~(Qt.ShiftModifier | Qt.KeypadModifier)) === 0
        if (!plain)
            return
        switch (event.key) {
        case Qt.Key_Left:
            handle.shell.adjustSidebarWidth(wide ? -40 : -10)
            event.accepted = true
            break
        case Qt.Key_Right:
            handle.shell.adjustSidebarWidth(wide ? 40 : 10)
            event.accepted = true
            break
        case Qt.Key_Home:
            if (!wide) {
                handle.shell.setSidebarWidthToBoundary(false)
                event.accepted = true
            }
            break
        case Qt.Key_End:
            if (!wide) {
                handle.shell.setSidebarWidthToBoundary(true)
                event.accepted = true
            }
            break
        case Qt.Key_Escape:
            if (!wide && handle.shell.dragging) {
                handle.shell.cancelSidebarDrag()
                event.accepted = true
            }
            break
        }
    }

    MouseArea {
        id: pointer

        // Where the pointer stood at the last move, in the window: the handle itself moves
        // with the width.
        property real lastSceneX: 0
        property bool moved: false

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.SplitHCursor
        acceptedButtons: Qt.LeftButton
        preventStealing: true

        onContainsMouseChanged: if (handle.shell) handle.shell.handleHovered = containsMouse
        onPressed: mouse => {
            handle.forceActiveFocus()
            pointer.lastSceneX = pointer.mapToItem(null, mouse.x, mouse.y).x
            pointer.moved = false
        }
        onPositionChanged: mouse => {
            if (!pointer.pressed || !handle.shell)
                return
            const sceneX = pointer.mapToItem(null, mouse.x, mouse.y).x
            const dx = sceneX - pointer.lastSceneX
            if (dx === 0)
                return
            if (!pointer.moved) {
                pointer.moved = true
                handle.shell.beginSidebarDrag()
            }
            pointer.lastSceneX = sceneX
            handle.shell.updateSidebarDrag(dx)
        }
        onReleased: {
            if (pointer.moved && handle.shell)
                handle.shell.commitSidebarDrag()
            pointer.moved = false
        }
        onCanceled: {
            if (pointer.moved && handle.shell)
                handle.shell.cancelSidebarDrag()
            pointer.moved = false
        }
        onDoubleClicked: if (handle.shell) handle.shell.resetSidebarWidth()
    }
}
