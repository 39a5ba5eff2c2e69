import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The standard context menu of read-only texts that can be selected: "复制" (the selection;
// greyed without one) and "全选". Ctrl+C and Ctrl+A work without it once the text has the
// focus. One serves every text of a view: a secondary click on a text asks for it through
// openFor. It takes no room among its siblings.
Item {
    id: root

    // Opens the menu for `edit` at (x, y) of the edit. The menu keeps this item as its parent
    // (the edit may go while it is open, a streamed answer's block made anew) and stands at the
    // point mapped here.
    function openFor(edit: TextEdit, x: real, y: real) {
        if (!edit)
            return
        menuLoader.active = true
        const menu = menuLoader.item as Menu
        if (!menu)
            return
        const at = root.mapFromItem(edit, x, y)
        menu.edit = edit
        menu.x = at.x
        menu.y = at.y
        menu.open()
    }

    visible: false
    width: 0
    height: 0

    // Made at the first secondary click: a view of many texts would otherwise make a menu and
    // its items up front.
    Loader {
        id: menuLoader

        active: false

        sourceComponent: ModalMenu {
            id: menu

            // The text it acts on, given when it opens.
            property TextEdit edit: null

            objectName: "selectable-text-menu"

            MenuItem {
                objectName: "selectable-text-copy"
                text: "复制"
                enabled: menu.edit !== null && menu.edit.selectedText.length > 0
                onTriggered: menu.edit.copy()
            }

            MenuItem {
                objectName: "selectable-text-select-all"
                text: "全选"
                onTriggered: {
                    if (!menu.edit)
                        return
                    menu.edit.forceActiveFocus(Qt.OtherFocusReason)
                    menu.edit.selectAll()
                }
            }
        }
    }
}
