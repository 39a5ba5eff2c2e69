import QtQuick
import Vandrel

// The 6 px strip above the desktop composer card: dragging it up makes the card taller and down
// shorter, within 96 px and 60 % of the view; the height is reported once the drag ends. A
// double click brings back the default height.
Item {
    id: handle

    property ChatComposerState composerState

    objectName: "desktop-composer-resize"
    implicitHeight: 6

    Accessible.role: Accessible.Slider
    Accessible.name: "输入框高度"
    Accessible.description: handle.composerState ? Math.round(handle.composerState.shownDesktopHeight) + " px" : ""
    Accessible.onIncreaseAction: handle.step(-10)
    Accessible.onDecreaseAction: handle.step(10)

    function step(dy) {
        if (!handle.composerState)
            return
        handle.composerState.dragDesktopHeight(dy)
        handle.composerState.finishDesktopDrag()
    }

    MouseArea {
        id: pointer

        property real lastSceneY: 0
        property bool moved: false

        anchors.fill: parent
        cursorShape: Qt.SizeVerCursor
        preventStealing: true

        onPressed: mouse => {
            pointer.lastSceneY = pointer.mapToItem(null, mouse.x, mouse.y).y
            pointer.moved = false
        }
        function follow(mouse) {
            if (!handle.composerState)
                return
            const sceneY = pointer.mapToItem(null, mouse.x, mouse.y).y
            const dy = sceneY - pointer.lastSceneY
            if (dy === 0)
                return
            pointer.moved = true
            pointer.lastSceneY = sceneY
            handle.composerState.dragDesktopHeight(dy)
        }

        onPositionChanged: mouse => {
            if (pointer.pressed)
                pointer.follow(mouse)
        }
        // The release may come where no move was reported (moves are merged while a frame is
        // drawn): the card goes there before its height is reported.
        onReleased: mouse => {
            pointer.follow(mouse)
            if (pointer.moved && handle.composerState)
                handle.composerState.finishDesktopDrag()
            pointer.moved = false
        }
        onCanceled: {
            if (pointer.moved && handle.composerState)
                handle.composerState.finishDesktopDrag()
            pointer.moved = false
        }
        onDoubleClicked: if (handle.composerState) handle.composerState.resetDesktopHeight()
    }
}
