import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The people picker as a modal dialog over a 32 % black veil, 32 pixels from the window's
// edges, corners of 18: 560 × 720 in direct mode (never under 500 × 560), 920 × 700 in the
// selection modes (never under 760 × 620). Escape is the system's back request, which the page
// may answer by going up a level instead of closing; a press on the veil does nothing, so a
// half-made selection is never lost by a stray click.
ModalLayer {
    id: dialog

    property PersonPickerPageModel pickerModel: null

    readonly property bool selection: dialog.pickerModel !== null && dialog.pickerModel.selectionMode
    readonly property real roomWidth: (parent ? parent.width : 0) - 64
    readonly property real roomHeight: (parent ? parent.height : 0) - 64

    objectName: "person-picker-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(dialog.selection ? 760 : 500, Math.min(dialog.selection ? 920 : 560, dialog.roomWidth))
    height: Math.max(dialog.selection ? 620 : 560, Math.min(dialog.selection ? 700 : 720, dialog.roomHeight))
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: dialog.pickerModel !== null && !dialog.pickerModel.closed
    // Now the page is in the window: the root listing follows its first frame.
    onOpened: {
        if (dialog.pickerModel)
            dialog.pickerModel.watchFirstFrame(dialog.contentItem.Window.window)
    }

    T.Overlay.modal: Rectangle {
        objectName: "person-picker-dialog-scrim"
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "person-picker-dialog-surface"
        radius: Theme.radiusL
        color: Theme.background
    }

    contentItem: PersonPickerPage {
        focus: true
        cornerRadius: Theme.radiusL
        pickerModel: dialog.pickerModel
    }
}
