import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The member profile card over a veil: on the desktop a dialog at most 360 wide and 90 % of the
// window tall, corners of 18; elsewhere a white sheet from the bottom, at most 90 % of the
// window tall, top corners of 22. A press on the veil dismisses it.
ModalLayer {
    id: dialog

    property RoomMemberProfileCard profile: null
    property bool reducedMotion: false

    readonly property bool desktop: dialog.profile === null || dialog.profile.desktop
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0

    objectName: "room-member-profile-card"
    parent: T.Overlay.overlay
    x: dialog.desktop ? (dialog.windowWidth - width) / 2 : 0
    y: dialog.desktop ? (dialog.windowHeight - height) / 2 : dialog.windowHeight - height
    width: dialog.desktop ? Math.min(360, dialog.windowWidth - 32) : dialog.windowWidth
    height: Math.min(implicitContentHeight, 0.9 * dialog.windowHeight)
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    visible: dialog.profile !== null && !dialog.profile.closed
    onClosed: if (dialog.profile) dialog.profile.dismiss()

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Item {}

    contentItem: RoomMemberProfileContent {
        profile: dialog.profile
        reducedMotion: dialog.reducedMotion
        cornerRadius: dialog.desktop ? 18 : 22
    }
}
