import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// Why a tapped link stays closed (another staff member's Praxen sign-in link), over a veil,
// with the one button "好的". Enter, Esc and a tap outside close it too.
ModalLayer {
    id: dialog

    property RoomLinkActions links: null

    objectName: "room-link-refusal-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, (parent ? parent.width : 360) - 2 * Theme.spacingXl)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    visible: dialog.links !== null && dialog.links.refusalText !== ""

    onClosed: if (dialog.links) dialog.links.closeRefusal()

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        radius: Theme.radiusL
        color: Theme.background
    }

    contentItem: RoomLinkRefusalContent {
        links: dialog.links
    }
}
