import QtQuick
import QtQuick.Templates as T
import Vandrel

// The desktop emoji panel, floating over the whole window while it is open: a clear barrier
// that closes it on a tap, and the 460 x 440 panel whose bottom-left corner sits 8 px left of
// and 12 px above the emoji button's tap area. It follows the button.
// Opened from the keyboard (the button had the focus), the panel takes the focus on its first
// emoji; Escape closes it and gives the focus back to the button, and an emoji picked by
// keyboard leaves the focus in the text field it went into. Opened with the pointer, the
// focus stays where it was.
Item {
    id: overlay

    property ChatComposerState composerState
    property Item anchorItem
    readonly property bool open: overlay.composerState !== null && overlay.composerState.emojiOpen
                                 && overlay.composerState.desktop

    // Closed, the panel and its 184 cells stay out of the accessibility tree.
    property bool accessibilityExcluded: !overlay.open

    parent: T.Overlay.overlay
    anchors.fill: parent
    visible: overlay.open
    z: 1000

    // Where the button's tap area stands in the window; read again whenever the window, the
    // card or the panel's visibility changes.
    function anchorPoint() {
        if (!overlay.anchorItem)
            return Qt.point(0, 0)
        return overlay.anchorItem.mapToItem(overlay, 0, 0)
    }

    // The panel and its cells are made the first time it opens and kept from then on: nearly
    // half of a room page's objects, and each emoji glyph's picture decoded as the page first
    // draws, for a panel most openings of a room never show.
    property bool panelMade: false
    readonly property EmojiPanel emojiPanel: panelLoader.item as EmojiPanel

    function closeToOpener() {
        const hadFocus = overlay.emojiPanel !== null && overlay.emojiPanel.activeFocus
        overlay.composerState.closeEmojiPanel()
        if (hadFocus && overlay.anchorItem)
            overlay.anchorItem.forceActiveFocus(Qt.OtherFocusReason)
    }

    onOpenChanged: {
        if (!overlay.open)
            return
        // Made here, before the focus is placed in it, whichever of the two hears the change first.
        overlay.panelMade = true
        if (overlay.anchorItem && overlay.anchorItem.activeFocus && overlay.emojiPanel)
            overlay.emojiPanel.focusFirstCell()
    }

    MouseArea {
        objectName: "composer-emoji-barrier"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: overlay.closeToOpener()
        Accessible.role: Accessible.Button
        Accessible.name: "关闭表情面板"
    }

    // Where the panel's bottom-left corner is taken from: the button's tap area, read again
    // whenever the window, the card or the panel's visibility changes.
    readonly property point panelAt: overlay.open && overlay.width > 0 && overlay.height > 0
                                     && overlay.composerState.shownDesktopHeight > 0
                                     ? overlay.anchorPoint() : Qt.point(0, 0)

    Loader {
        id: panelLoader

        active: overlay.panelMade
        sourceComponent: EmojiPanel {
            width: 460
            height: 440
            desktopStyle: true
            showsBackspace: false
        }
        onLoaded: {
            const panel = panelLoader.item as EmojiPanel
            panel.x = Qt.binding(() => Math.max(0, overlay.panelAt.x - 8))
            panel.y = Qt.binding(() => overlay.panelAt.y - 12 - panel.height)
            panel.recents = Qt.binding(() => overlay.composerState ? overlay.composerState.panelRecents : [])
            panel.emojiSelected.connect(emoji => {
                const hadFocus = panel.activeFocus
                overlay.composerState.selectEmoji(emoji)
                if (hadFocus && overlay.composerState.field)
                    overlay.composerState.field.forceActiveFocus(Qt.OtherFocusReason)
            })
            panel.dismissed.connect(overlay.closeToOpener)
        }
    }
}
