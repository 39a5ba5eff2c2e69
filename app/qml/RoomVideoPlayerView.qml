import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Vandrel

// The inside of the room's video player dialog: the picture, the close button, the spinner or
// the error icon, and the control bar, over the dialog's RoomVideoPlayerState.
Item {
    id: box

    property RoomVideoPlayerState playerState

    signal closeRequested()

    Accessible.role: Accessible.Pane
    Accessible.name: "视频预览"

    Loader {
        id: surfaceLoader
        objectName: "room-video-player-surface"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: controls.top
        anchors.topMargin: 8
        active: box.playerState.player !== null && !box.playerState.failed
        sourceComponent: box.GraphicsInfo.api === GraphicsInfo.Software ? softwareSurface : glSurface
    }

    Binding {
        target: surfaceLoader.item
        property: "player"
        value: box.playerState.player
        when: surfaceLoader.item !== null
    }

    Component {
        id: glSurface
        ArtifactVideoGlSurface {}
    }

    Component {
        id: softwareSurface
        ArtifactVideoSoftwareSurface {}
    }

    RoomIcon {
        objectName: "room-video-player-spinner"
        anchors.centerIn: surfaceLoader
        width: 36
        height: 36
        visible: box.playerState.loading
        kind: "spinner"
        color: "white"
    }

    RoomVideoIcon {
        objectName: "room-video-player-error"
        anchors.centerIn: surfaceLoader
        width: 36
        height: 36
        visible: box.playerState.failed
        kind: "error"
        Accessible.role: Accessible.StaticText
        Accessible.name: "视频暂时无法播放"
    }

    RoomVideoRoundButton {
        objectName: "room-video-player-close"
        x: 8
        y: 8
        glyph: "close"
        label: "关闭视频预览"
        onClicked: box.closeRequested()
    }

    // The bar's bottom corners follow the box's; its top edge is straight.
    Item {
        id: controls
        objectName: "room-video-player-controls"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 96
        clip: true

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: -16
            radius: 16
            color: "#E6000000"
        }

        Slider {
            id: slider
            objectName: "room-video-player-slider"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 6
            height: 24
            from: 0
            to: box.playerState.sliderMaximum
            value: box.playerState.sliderValue
            enabled: box.playerState.sliderEnabled
            Accessible.name: "视频进度"
            onMoved: box.playerState.dragTo(slider.value)
            onPressedChanged: if (!slider.pressed) box.playerState.releaseDrag()

            background: Rectangle {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: slider.availableWidth
                height: 2
                radius: 1
                color: "#5A5A5A"

                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: 1
                    color: slider.enabled ? "white" : "#61FFFFFF"
                }
            }

            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: 12
                height: 12
                radius: 6
                color: slider.enabled ? "white" : "#61FFFFFF"

                // Around the knob, which is what the arrow keys move.
                FocusRing {
                    anchors.margins: -4
                    radius: 10
                    shown: slider.activeFocus
                }
            }
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.top: slider.bottom
            anchors.topMargin: 4
            spacing: 4

            RoomVideoControlButton {
                objectName: "room-video-player-play"
                anchors.verticalCenter: parent.verticalCenter
                glyph: box.playerState.playing ? "pause" : "play"
                label: box.playerState.playing ? "暂停" : "播放"
                active: box.playerState.controlsEnabled
                onClicked: box.playerState.togglePlayback()
            }

            RoomVideoControlButton {
                objectName: "room-video-player-mute"
                anchors.verticalCenter: parent.verticalCenter
                glyph: box.playerState.muted ? "speakerMuted" : "speaker"
                label: box.playerState.muted ? "打开声音" : "静音"
                active: box.playerState.controlsEnabled
                onClicked: box.playerState.toggleMuted()
            }

            Text {
                objectName: "room-video-player-time"
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 6
                text: box.playerState.timeText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 12 * Theme.fontScale
            }
        }

        Row {
            objectName: "room-video-player-actions"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.top: slider.bottom
            anchors.topMargin: 4
            spacing: 6

            RoomVideoActionButton {
                objectName: "room-video-player-forward"
                glyph: "forward"
                label: "转发"
                offered: box.playerState.forwardOffered
                busy: box.playerState.busyAction === "forward"
                idle: box.playerState.busyAction === ""
                onClicked: box.playerState.runAction("forward")
            }

            RoomVideoActionButton {
                objectName: "room-video-player-download"
                glyph: "download"
                label: "下载"
                offered: box.playerState.downloadOffered
                busy: box.playerState.busyAction === "download"
                idle: box.playerState.busyAction === ""
                onClicked: box.playerState.runAction("download")
            }

            RoomVideoActionButton {
                id: moreButton
                objectName: "room-video-player-more"
                glyph: "more"
                label: "更多"
                offered: box.playerState.openExternalOffered
                busy: box.playerState.busyAction === "openExternal"
                idle: box.playerState.busyAction === ""
                onClicked: moreMenu.open()

                ModalMenu {
                    id: moreMenu
                    objectName: "room-video-player-more-menu"
                    y: -height - 4
                    background: Rectangle {
                        implicitWidth: 150
                        radius: 8
                        color: "#2B2B2B"
                    }

                    MenuItem {
                        id: openExternalItem
                        objectName: "room-video-player-open-external"
                        text: "用系统打开"
                        Accessible.name: "用系统打开"
                        onTriggered: box.playerState.runAction("openExternal")
                        contentItem: Row {
                            spacing: 8
                            RoomVideoIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                height: 18
                                kind: "openInNew"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "用系统打开"
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 13 * Theme.fontScale
                            }
                        }
                        background: Rectangle {
                            color: openExternalItem.highlighted ? "#3A3A3A" : "transparent"
                            radius: 6
                        }
                    }
                }
            }
        }
    }
}
