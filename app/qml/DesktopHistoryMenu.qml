import QtQuick
import QtQuick.Templates as T
import Vandrel

// The menu of one history tile, at a point of the window: "重命名" and "归档". Choosing an entry
// closes it with that entry's value; Esc and a press outside close it with none. Up and Down
// move between the entries, Enter and Space choose.
ModalLayer {
    id: menu

    // The conversation the menu is open for; empty while closed.
    property string conversationId
    property string title
    property string chosen

    // After the menu has closed: "rename", "archive" or "" for a dismissal.
    signal finished(string conversationId, string title, string value)

    function openAt(id: string, title: string, at: point) {
        menu.conversationId = id
        menu.title = title
        menu.chosen = ""
        const w = 152
        const h = 2 * 40 + 12
        const areaWidth = menu.parent ? menu.parent.width : 0
        const areaHeight = menu.parent ? menu.parent.height : 0
        menu.x = areaWidth > 0 ? Math.max(4, Math.min(at.x, areaWidth - w - 4)) : at.x
        menu.y = areaHeight > 0 ? Math.max(4, Math.min(at.y, areaHeight - h - 4)) : at.y
        menu.open()
    }

    function choose(value: string) {
        menu.chosen = value
        menu.close()
    }

    objectName: "desktop-assistant-history-menu"
    parent: T.Overlay.overlay
    width: 152
    padding: 6

    onOpened: renameEntry.forceActiveFocus()
    onClosed: {
        const id = menu.conversationId
        const title = menu.title
        const value = menu.chosen
        menu.conversationId = ""
        menu.chosen = ""
        menu.finished(id, title, value)
    }

    background: Rectangle {
        radius: 10
        color: Theme.background
        border.width: 1
        border.color: Theme.outline
    }

    Column {
        width: menu.availableWidth
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "对话操作"

        DesktopHistoryMenuEntry {
            id: renameEntry

            objectName: "desktop-assistant-history-rename-" + menu.conversationId
            width: parent.width
            value: "rename"
            icon: "edit"
            label: "重命名"
            KeyNavigation.down: archiveEntry
            onChosen: value => menu.choose(value)
        }

        DesktopHistoryMenuEntry {
            id: archiveEntry

            objectName: "desktop-assistant-history-archive-" + menu.conversationId
            width: parent.width
            value: "archive"
            icon: "archive"
            label: "归档"
            KeyNavigation.up: renameEntry
            onChosen: value => menu.choose(value)
        }
    }
}
