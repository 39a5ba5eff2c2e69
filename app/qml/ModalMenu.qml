import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The base of every toolkit menu of the views, as ModalLayer is of the other layers. It is modal
// behind a clear overlay: a press outside closes it and reaches nothing beneath (a menu that does
// not dim lets that press through). When it closes, the keyboard goes back to the item that held
// it when the menu opened (the text or the button the menu was opened from), or to
// `returnFocusTo`: the toolkit itself leaves it with the window's root. An entry whose action
// gave the keyboard to something else (a dialog it opened) keeps it there.
Menu {
    id: menu

    // Where the keyboard focus goes when the menu closes; the item that held it when the menu
    // opened when none is given.
    property Item returnFocusTo: null
    property Item focusHolderAtOpening: null

    modal: true
    dim: true
    T.Overlay.modal: Item {}

    // Whether `item` is the menu's own (an entry, its list) or nothing the views hold.
    function holdsNothingElse(item: Item): bool {
        if (item === null || item === item.Window.contentItem)
            return true
        for (let at = item; at !== null; at = at.parent) {
            if (at === menu.contentItem || at === menu.background)
                return true
        }
        return false
    }

    onAboutToShow: {
        const anchor = menu.parent
        menu.focusHolderAtOpening = anchor ? anchor.Window.activeFocusItem : null
    }
    onClosed: {
        const target = menu.returnFocusTo !== null ? menu.returnFocusTo : menu.focusHolderAtOpening
        const anchor = menu.parent
        const now = anchor ? anchor.Window.activeFocusItem : null
        menu.focusHolderAtOpening = null
        if (target !== null && target.visible && target.enabled && menu.holdsNothingElse(now))
            target.forceActiveFocus(Qt.PopupFocusReason)
    }
}
