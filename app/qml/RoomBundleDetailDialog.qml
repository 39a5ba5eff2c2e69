import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The forwarded-bundle viewer over a veil. On the desktop a dialog 480..680 wide and 420..720
// tall, kept 32 from the window's edges, corners of 18; elsewhere it takes the whole window
// like a pushed page. Escape and the close button close it.
ModalLayer {
    id: dialog

    property RoomBundleDetailModel detailModel: null
    property RoomMediaContext media: null

    readonly property bool desktop: dialog.detailModel === null || dialog.detailModel.desktop
    readonly property real roomWidth: (parent ? parent.width : 0) - 64
    readonly property real roomHeight: (parent ? parent.height : 0) - 64

    objectName: "room-bundle-detail-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: dialog.desktop ? Math.max(480, Math.min(680, dialog.roomWidth)) : (parent ? parent.width : 0)
    height: dialog.desktop ? Math.max(420, Math.min(720, dialog.roomHeight)) : (parent ? parent.height : 0)
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: dialog.detailModel !== null && !dialog.detailModel.closed

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "room-bundle-detail-surface"
        radius: dialog.desktop ? 18 : 0
        color: Theme.background
    }

    contentItem: RoomBundleDetailContent {
        focus: true
        cornerRadius: dialog.desktop ? 18 : 0
        detailModel: dialog.detailModel
        media: dialog.media
    }
}
