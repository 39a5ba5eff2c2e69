import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The room picker over a veil. On the desktop a dialog 480..560 wide and 520..680 tall, kept 32
// from the window's edges, corners of 18; elsewhere it takes the whole window like a pushed
// page. A press on the veil does nothing: the picker closes through its own buttons and Escape.
ModalLayer {
    id: dialog

    property RoomPickerModel pickerModel: null

    readonly property bool desktop: dialog.pickerModel === null || dialog.pickerModel.desktop
    readonly property real roomWidth: (parent ? parent.width : 0) - 64
    readonly property real roomHeight: (parent ? parent.height : 0) - 64

    objectName: "room-picker-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: dialog.desktop ? Math.max(480, Math.min(560, dialog.roomWidth)) : (parent ? parent.width : 0)
    height: dialog.desktop ? Math.max(520, Math.min(680, dialog.roomHeight)) : (parent ? parent.height : 0)
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: dialog.pickerModel !== null && !dialog.pickerModel.closed

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "room-picker-dialog-surface"
        radius: dialog.desktop ? 18 : 0
        color: Theme.background
    }

    contentItem: RoomPickerContent {
        focus: true
        cornerRadius: dialog.desktop ? 18 : 0
        pickerModel: dialog.pickerModel
    }
}
