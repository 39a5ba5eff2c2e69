import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The standard context menu of a read-only text that can be selected: a secondary click on its
// parent TextEdit offers "复制" (the selection; greyed without one) and "全选". Ctrl+C and
// Ctrl+A work without it once the text has the focus.
Item {
    id: root

    readonly property TextEdit edit: root.parent as TextEdit

    anchors.fill: parent

    ExclusiveTapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => {
            if (!root.edit)
                return
            menuLoader.active = true
            const menu = menuLoader.item as Menu
            if (!menu)
                return
            menu.edit = root.edit
            menu.x = eventPoint.position.x
            menu.y = eventPoint.position.y
            menu.open()
        }
    }

    // Made at the first secondary click: a view of many texts (a long markdown answer, one
    // block each) would otherwise make a menu and its items for every one of them up front.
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
