import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Window
import Vandrel

// The context menu of a message on the desktop: opened at the pointer by a secondary click on a
// bubble, or by the Menu key on the focused row, with the entries the page state gives for the
// row as it stands (a recalled row opens none). The recall entry stands last, under a divider.
// The keyboard moves through the entries (RoomMessageMenuContent), Escape closes; the choice goes
// to the page state's dispatcher once the menu has closed.
ModalLayer {
    id: menu

    property RoomPageState pageState
    // The row the menu stands for, and the entries it shows.
    property string identityKey
    property var entries: []
    // The id chosen; dispatched when the menu has closed.
    property string chosen
    // What had the keyboard focus when the menu opened: it gets it back when the menu closes.
    property Item returnFocus: null

    // Opens the menu of the row of `identityKey` at `x`, `y` of `from`; nothing when the row
    // offers no entries.
    function openFor(identityKey, from, x, y) {
        if (!menu.pageState)
            return false
        const entries = menu.pageState.messageMenuActions(identityKey)
        if (entries.length === 0)
            return false
        menu.identityKey = identityKey
        menu.entries = entries
        menu.chosen = ""
        const content = menu.contentItem as RoomMessageMenuContent
        if (content)
            content.currentIndex = -1
        menu.returnFocus = from.Window.activeFocusItem
        const overlay = menu.parent
        const at = from.mapToItem(overlay, x, y)
        // The menu stays inside the overlay: it opens to the left or upwards where it must.
        menu.x = Math.max(0, Math.min(at.x, overlay.width - menu.width))
        menu.y = Math.max(0, Math.min(at.y, overlay.height - menu.height))
        menu.open()
        return true
    }

    function choose(index) {
        menu.chosen = menu.entries[index].id
        menu.close()
    }

    objectName: "room-message-menu"
    parent: T.Overlay.overlay
    width: 154
    // Known before the entries are laid out, so the menu opens inside the overlay at once: the
    // entries, the divider above a recall, 4 above and below.
    height: 8 + 38 * menu.entries.length + (menu.entries.some(entry => entry.id === "recall") ? 11 : 0)
    topPadding: 4
    bottomPadding: 4
    leftPadding: 0
    rightPadding: 0
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onClosed: {
        const id = menu.chosen
        const key = menu.identityKey
        menu.chosen = ""
        menu.entries = []
        if (menu.returnFocus)
            menu.returnFocus.forceActiveFocus()
        menu.returnFocus = null
        if (id !== "" && menu.pageState)
            menu.pageState.handleMessageAction(key, id)
    }

    background: Item {
        GlassShadow {
            x: -extent
            y: -extent
            width: parent.width + 2 * extent
            height: parent.height + 2 * extent
            color: "#26000000"
            blurRadius: 12
            offsetY: 3
            radius: 10
        }

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "#ffffff"
            border.width: 1
            border.color: "#e2e8f0"
        }
    }

    contentItem: RoomMessageMenuContent {
        entries: menu.entries
        onChosen: index => menu.choose(index)
    }

    onOpened: menu.contentItem.forceActiveFocus()
}
