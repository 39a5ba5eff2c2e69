import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Window
import Vandrel

// The room's video player: a black rounded box (the window less 24 on each side, at most 960 ×
// 760) over a 58 % black veil, playing the video at once, muted, through a player of its own;
// the close button at the top left, and along the bottom the seek slider over play and pause,
// mute, the time and the actions (转发, 下载, and 更多 with 用系统打开). Made by the card for one
// showing and destroyed when it closes (Esc, the close button, a tap beside it).
ModalLayer {
    id: dialog

    property RoomMediaContext media
    property var meta: ({})
    property real seq: 0
    readonly property alias playerState: playerState

    objectName: "room-video-player"
    parent: T.Overlay.overlay
    readonly property real boxWidth: parent ? Math.max(0, Math.min(960, parent.width - 48)) : 0
    readonly property real boxHeight: parent ? Math.max(0, Math.min(760, parent.height - 48)) : 0
    x: parent ? (parent.width - dialog.boxWidth) / 2 : 0
    y: parent ? (parent.height - dialog.boxHeight) / 2 : 0
    width: dialog.boxWidth
    height: dialog.boxHeight
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: playerState.start()
    onClosed: {
        playerState.close()
        dialog.destroy()
    }

    T.Overlay.modal: Rectangle {
        objectName: "room-video-player-scrim"
        color: "#94000000"
    }

    RoomVideoPlayerState {
        id: playerState
        media: dialog.media
        meta: dialog.meta
        seq: dialog.seq
    }

    background: Rectangle {
        radius: 16
        color: "black"
    }

    contentItem: RoomVideoPlayerView {
        playerState: dialog.playerState
        onCloseRequested: dialog.close()
    }

    // The page's notice (how "下载" went) above the controls: the veil hides the page's own
    // while the player is open.
    RoomLayerNotice {
        objectName: "room-video-player-notice"
        anchors.bottomMargin: 96 + Theme.spacingM
        media: dialog.media
        layerOpen: dialog.visible
    }
}
