import QtQuick
import Vandrel

// The keyboard's stop on one link of a markdown-lite text: it stands over the link's first
// line in the text, takes Tab after the text, shows the focus ring and opens the link on Enter
// or Space as a tap would. Screen readers meet it as a link named by its text. The pointer
// goes through it to the text beneath.
Item {
    id: stop

    required property var modelData
    // The text the link stands in, and its document.
    property TextEdit edit
    property MarkdownLiteModel document
    readonly property string href: stop.modelData.href
    readonly property string linkText: stop.modelData.text
    // Where the link starts and where its first line ends, read again as the text lays out anew.
    readonly property rect head: stop.edit && stop.edit.contentHeight >= 0 && stop.edit.width >= 0
                                 ? stop.edit.positionToRectangle(stop.modelData.start) : Qt.rect(0, 0, 0, 0)
    readonly property rect tail: stop.edit && stop.edit.contentHeight >= 0 && stop.edit.width >= 0
                                 ? stop.edit.positionToRectangle(stop.modelData.end) : Qt.rect(0, 0, 0, 0)
    readonly property bool oneLine: Math.abs(stop.tail.y - stop.head.y) < 1

    // Activation through the keyboard or assistive technology, as a tap.
    function open() {
        if (stop.document)
            stop.document.activate(stop.href)
    }

    objectName: "markdown-link-stop"
    x: (stop.edit ? stop.edit.x : 0) + stop.head.x - 2
    y: (stop.edit ? stop.edit.y : 0) + stop.head.y - 1
    width: Math.max(4, (stop.oneLine ? stop.tail.x : (stop.edit ? stop.edit.width : 0)) - stop.head.x) + 4
    height: stop.head.height + 2
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: stop.linkText
    Accessible.focusable: true
    Accessible.onPressAction: stop.open()

    Keys.onPressed: event => {
        if (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            stop.open()
        }
    }

    FocusRing {
        shown: stop.activeFocus
    }
}
