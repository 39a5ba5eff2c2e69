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

    function closeToOpener() {
        const hadFocus = panel.activeFocus
        overlay.composerState.closeEmojiPanel()
        if (hadFocus && overlay.anchorItem)
            overlay.anchorItem.forceActiveFocus(Qt.OtherFocusReason)
    }

    onOpenChanged: {
        if (overlay.open && overlay.anchorItem && overlay.anchorItem.activeFocus)
            panel.focusFirstCell()
    }

    MouseArea {
        objectName: "composer-emoji-barrier"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: overlay.closeToOpener()
        Accessible.role: Accessible.Button
        Accessible.name: "关闭表情面板"
    }

    EmojiPanel {
        id: panel

        readonly property point at: overlay.open && overlay.width > 0 && overlay.height > 0
                                    && overlay.composerState.shownDesktopHeight > 0
                                    ? overlay.anchorPoint() : Qt.point(0, 0)

        x: Math.max(0, at.x - 8)
        y: at.y - 12 - height
        width: 460
        height: 440
        desktopStyle: true
        showsBackspace: false
        recents: overlay.composerState ? overlay.composerState.panelRecents : []
        onEmojiSelected: emoji => {
            const hadFocus = panel.activeFocus
            overlay.composerState.selectEmoji(emoji)
            if (hadFocus && overlay.composerState.field)
                overlay.composerState.field.forceActiveFocus(Qt.OtherFocusReason)
        }
        onDismissed: overlay.closeToOpener()
    }
}
