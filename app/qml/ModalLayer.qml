import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The base of every menu, panel and dialog that stands over the views. It is modal: while it
// stands nothing beneath it takes a press (a press outside closes it where its policy allows, and
// goes no further), and its own controls take their presses outright (ExclusiveTapHandler). It
// takes the keyboard, Escape closes it, and when it closes the keyboard focus goes back to the
// item that held it when it opened (the control that opened it), or to `returnFocusTo`. The
// layer's overlay is clear; dialogs give it their veil (T.Overlay.modal). A modal popup that
// does not dim lets a press beside it through to the items beneath, so a menu dims too, clearly.
Popup {
    id: layer

    // Where the keyboard focus goes when the layer closes; the item that held it when the layer
    // opened when none is given.
    property Item returnFocusTo: null
    property Item focusHolderAtOpening: null
    // What a screen reader calls the layer's own container. Without a name the container stays
    // out of the tree, and the layer's content, which names itself (a dialog's body, a menu's
    // items, the video player's pane), is heard directly rather than inside a nameless dialog.
    property string accessibleName

    function labelContainer() {
        const container = layer.background ? layer.background.parent
                                           : (layer.contentItem ? layer.contentItem.parent : null)
        if (!container)
            return
        container.Accessible.name = layer.accessibleName
        container.Accessible.ignored = layer.accessibleName === ""
    }

    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    T.Overlay.modal: Item {}

    Component.onCompleted: layer.labelContainer()
    onAccessibleNameChanged: layer.labelContainer()
    onBackgroundChanged: layer.labelContainer()

    onAboutToShow: {
        const anchor = layer.parent
        const holder = anchor ? anchor.Window.activeFocusItem : null
        layer.focusHolderAtOpening = holder !== null && holder !== layer.contentItem ? holder : null
    }
    onClosed: {
        const target = layer.returnFocusTo !== null ? layer.returnFocusTo : layer.focusHolderAtOpening
        layer.focusHolderAtOpening = null
        if (target !== null && target.visible && target.enabled)
            target.forceActiveFocus(Qt.PopupFocusReason)
    }
}
