import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The image preview over the whole window, on a 58 % black veil: made for one showing by its
// opener and destroyed when it closes (Esc, the close button, a tap beside the picture).
ModalLayer {
    id: dialog

    property string url
    // A local image file (a draft's inline image) instead of an address.
    property url localFile
    property int thumbnailDecodeWidth: 0
    property bool saveOffered: false
    // The room's media, whose notice (how a save went) it shows: the veil hides the page's own
    // while the preview is open.
    property RoomMediaContext media

    readonly property ImagePreviewView previewView: dialog.contentItem as ImagePreviewView

    signal saveRequested()

    objectName: "image-preview-dialog"
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    onClosed: dialog.destroy()

    T.Overlay.modal: Rectangle {
        objectName: "image-preview-scrim"
        color: "#94000000"
    }

    background: Item {}

    contentItem: ImagePreviewView {
        url: dialog.url
        localFile: dialog.localFile
        thumbnailDecodeWidth: dialog.thumbnailDecodeWidth
        saveOffered: dialog.saveOffered
        onCloseRequested: dialog.close()
        onSaveRequested: dialog.saveRequested()
    }

    RoomLayerNotice {
        objectName: "image-preview-notice"
        // Above the toolbar at the foot.
        anchors.bottomMargin: (dialog.previewView ? dialog.previewView.bottomBase : 0) + 56 + Theme.spacingM
        media: dialog.media
        layerOpen: dialog.visible
    }
}
