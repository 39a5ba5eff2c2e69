import QtQuick
import Vandrel

// The composer's text field over the room's text controller: a plain-text editor whose inline
// images the controller draws as thumbnails. Expanded (the desktop card) it fills the height
// it is given, 15 px text on lines at least 20 px high, its caret as tall as a thumbnail
// beside one; compact (the mobile bar) it grows from one line to five and then scrolls, in
// 14.5 px text. The composer's state handles its keys; a tap closes the emoji panel, and a
// tap or a right click on a thumbnail goes to the controller.
Flickable {
    id: root

    property ChatComposerState composerState
    property InlineImageController controller: root.composerState ? root.composerState.controller : null
    property string hintText
    // The field's accessible name; the hint by default.
    property string accessibleName: root.hintText
    property color hintColor: Theme.composerGlyphGrey
    property bool expanded: true
    // Only the field of the form that shows edits the controller's text.
    property bool active: true
    readonly property real lineHeight: 20 * Theme.fontScale
    readonly property alias editor: edit
    readonly property bool hasText: root.controller !== null && root.controller.text.length > 0
    // The controller this editor was last given to: a new one takes the editor from it first,
    // or both would edit one document.
    property InlineImageController attachedController: null

    implicitHeight: root.expanded ? 0 : Math.min(Math.max(edit.implicitHeight, root.lineHeight), 5 * root.lineHeight)
    contentWidth: width
    contentHeight: Math.max(edit.implicitHeight, height)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    interactive: contentHeight > height

    // The controller and the composer's key handling follow this editor while it lives.
    function attach() {
        if (!root.active)
            return
        if (root.attachedController && root.attachedController !== root.controller
                && root.attachedController.editor === edit)
            root.attachedController.editor = null
        root.attachedController = root.controller
        if (root.controller)
            root.controller.editor = edit
        if (root.composerState)
            root.composerState.field = edit
        root.applyLineHeight()
    }
    function detach() {
        if (root.controller && root.controller.editor === edit)
            root.controller.editor = null
        if (root.composerState && root.composerState.field === edit)
            root.composerState.field = null
    }
    function applyLineHeight() {
        if (root.controller && root.expanded)
            root.controller.setMinimumLineHeight(root.lineHeight)
    }
    function ensureCaretVisible() {
        const r = edit.cursorRectangle
        if (r.y < root.contentY)
            root.contentY = r.y
        else if (r.y + r.height > root.contentY + root.height)
            root.contentY = r.y + r.height - root.height
    }

    Component.onCompleted: root.attach()
    Component.onDestruction: root.detach()
    onControllerChanged: root.attach()
    onActiveChanged: root.active ? root.attach() : root.detach()
    onLineHeightChanged: root.applyLineHeight()

    TextEdit {
        id: edit

        objectName: "composer-text-edit"
        width: root.width
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        persistentSelection: true
        // Reached by Tab like every other control; the composer's state moves the focus on
        // from here at Tab and Shift+Tab.
        activeFocusOnTab: true
        enabled: root.composerState ? root.composerState.enabled : true
        font.pixelSize: (root.expanded ? 15 : 14.5) * Theme.fontScale
        color: Theme.textPrimary
        selectionColor: Theme.selection
        selectedTextColor: Theme.textPrimary
        // The caret is drawn below, as tall as the controller says.
        cursorDelegate: Item {}
        inputMethodHints: Qt.ImhMultiLine

        Accessible.role: Accessible.EditableText
        Accessible.name: root.accessibleName
        Accessible.multiLine: true

        onCursorRectangleChanged: root.ensureCaretVisible()

        // Watches only: the press is the text's, for the caret and the selection.
        TapHandler {
            acceptedButtons: Qt.LeftButton
            gesturePolicy: TapHandler.DragThreshold
            onTapped: eventPoint => {
                if (root.composerState)
                    root.composerState.inputTapped()
                if (root.controller)
                    root.controller.tapAt(eventPoint.position.x, eventPoint.position.y, false)
            }
        }

        ExclusiveTapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => {
                if (root.controller)
                    root.controller.tapAt(eventPoint.position.x, eventPoint.position.y, true)
            }
        }

        HoverHandler {
            id: hover

            cursorShape: root.controller && root.controller.attachmentAt(hover.point.position.x,
                                                                         hover.point.position.y) >= 0
                         ? Qt.PointingHandCursor : Qt.IBeamCursor
        }

        Rectangle {
            id: caret

            objectName: "composer-caret"
            readonly property real wanted: root.expanded && root.controller
                                           ? root.controller.desktopCursorHeight * Theme.fontScale
                                           : edit.cursorRectangle.height
            property bool blinkOn: true

            // Beside a thumbnail the tall caret stands in the middle of the line; a text caret
            // stands on the text, which a line made tall by a thumbnail keeps on its baseline.
            readonly property real textMiddle: root.expanded && root.controller
                                               && root.controller.desktopCursorHeight < 30
                                               ? root.controller.textMiddleBelowLineTop(edit.cursorPosition,
                                                                                        edit.cursorRectangle.y
                                                                                        + edit.cursorRectangle.height)
                                               : -1

            x: edit.cursorRectangle.x
            y: caret.textMiddle >= 0 ? edit.cursorRectangle.y + caret.textMiddle - height / 2
                                     : edit.cursorRectangle.y + (edit.cursorRectangle.height - height) / 2
            width: 2
            height: caret.wanted
            color: Theme.cursor
            visible: edit.activeFocus && edit.selectionStart === edit.selectionEnd && caret.blinkOn

            Timer {
                interval: 530
                repeat: true
                running: edit.activeFocus
                onRunningChanged: caret.blinkOn = true
                onTriggered: caret.blinkOn = !caret.blinkOn
            }

            Connections {
                target: edit
                function onCursorPositionChanged() { caret.blinkOn = true }
            }
        }
    }

    Text {
        objectName: "composer-hint"
        anchors.left: parent.left
        anchors.right: parent.right
        y: 0
        visible: !root.hasText && !edit.inputMethodComposing
        text: root.hintText
        textFormat: Text.PlainText
        color: root.hintColor
        font.pixelSize: edit.font.pixelSize
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
