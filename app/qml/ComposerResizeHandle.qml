import QtQuick
import Vandrel

// The 6 px strip above the desktop composer card: dragging it up makes the card taller and down
// shorter, within 96 px and 60 % of the view; the height is reported once the drag ends. A
// double click brings back the default height. It takes the keyboard focus by Tab: Up makes
// the card 10 px taller, Down 10 px shorter (Page Up and Page Down 50 px), Home the default
// height; each step is reported at once. Assistive technology reads it as a slider whose value
// is the card's height in pixels.
Item {
    id: handle

    property ChatComposerState composerState
    // The slider's value and range, as assistive technology reads them.
    readonly property real value: handle.composerState ? Math.round(handle.composerState.shownDesktopHeight) : 0
    readonly property real minimumValue: 96
    readonly property real maximumValue: handle.composerState
                                         ? Math.max(96, Math.round(handle.composerState.maximumDesktopHeight)) : 96
    readonly property real stepSize: 10

    objectName: "desktop-composer-resize"
    implicitHeight: 6
    activeFocusOnTab: true

    Accessible.role: Accessible.Slider
    Accessible.name: "输入框高度"
    Accessible.description: handle.value + " px"
    Accessible.onIncreaseAction: handle.step(-10)
    Accessible.onDecreaseAction: handle.step(10)

    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_Up:
            handle.step(-10)
            break
        case Qt.Key_Down:
            handle.step(10)
            break
        case Qt.Key_PageUp:
            handle.step(-50)
            break
        case Qt.Key_PageDown:
            handle.step(50)
            break
        case Qt.Key_Home:
            if (handle.composerState)
                handle.composerState.resetDesktopHeight()
            break
        default:
            return
        }
        event.accepted = true
    }

    function step(dy) {
        if (!handle.composerState)
            return
        handle.composerState.dragDesktopHeight(dy)
        handle.composerState.finishDesktopDrag()
    }

    // The focus shows as the accent line along the strip.
    Rectangle {
        objectName: "desktop-composer-resize-focus"
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 2
        radius: 1
        color: Theme.primaryDeep
        visible: handle.activeFocus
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
