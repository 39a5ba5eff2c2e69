import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// An audio or video artifact through one hardened libmpv player (ArtifactMediaSession),
// opened paused: playback starts only when the user presses play. Video fills the area on
// black, drawn through libmpv's OpenGL render API under the OpenGL scene graph and its
// software render API under the software one, with play, seek and full screen below it.
// Audio is a waveform symbol over a seek slider over a round play button.
ArtifactRendererBase {
    id: root

    readonly property bool video: root.kind === "video"
    failed: session.failed
    property bool fullScreen: false
    property int windowVisibilityBefore: Window.Windowed

    Accessible.name: root.fileName

    function formatTime(milliseconds) {
        const seconds = Math.floor(milliseconds / 1000)
        const minutes = Math.floor(seconds / 60)
        const rest = seconds % 60
        return minutes + ":" + (rest < 10 ? "0" : "") + rest
    }

    function setFullScreen(on) {
        const shown = root.Window.window
        if (on === root.fullScreen || !shown)
            return
        if (on) {
            root.windowVisibilityBefore = shown.visibility
            shown.showFullScreen()
        } else if (root.windowVisibilityBefore === Window.Maximized) {
            shown.showMaximized()
        } else {
            shown.showNormal()
        }
        root.fullScreen = on
    }

    // Leaving the preview in full screen leaves full screen too.
    Component.onDestruction: root.setFullScreen(false)
    onVideoChanged: root.setFullScreen(false)

    ArtifactMediaSession {
        id: session
        path: root.filePath
        video: root.video
    }

    ArtifactPreviewState {
        objectName: "artifact-media-status"
        reducedMotion: root.reducedMotion
        anchors.fill: parent
        visible: session.failed || session.loading || session.player === null
        phase: session.failed ? "failed" : "checking"
    }

    // The video frame; while loading it stands hidden behind the status view, since libmpv
    // opens a video only once its surface has a render context.
    Item {
        id: videoHolder
        anchors.fill: parent
        visible: root.video && !session.failed

        Rectangle {
            id: videoArea
            objectName: "artifact-video-area"
            parent: root.fullScreen && root.Window.contentItem ? root.Window.contentItem : videoHolder
            anchors.fill: parent
            z: root.fullScreen ? 1000 : 0
            color: "black"
            visible: !session.loading || root.fullScreen
            focus: root.fullScreen
            Keys.onEscapePressed: root.setFullScreen(false)
            Keys.onSpacePressed: session.togglePlay()

            Loader {
                id: surfaceLoader
                objectName: "artifact-video-surface"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: videoControls.top
                sourceComponent: videoArea.GraphicsInfo.api === GraphicsInfo.Software ? softwareSurface : glSurface
            }

            Binding {
                target: surfaceLoader.item
                property: "player"
                value: session.player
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

            Rectangle {
                id: videoControls
                objectName: "artifact-video-controls"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 52
                color: "#E6141414"

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 8

                    ArtifactMediaButton {
                        objectName: "artifact-video-play"
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: session.playing ? "pause" : "play"
                        label: session.playing ? "暂停" : "播放"
                        glyphColor: "white"
                        enabled: !session.loading && !session.failed
                        onClicked: session.togglePlay()
                    }

                    ArtifactSeekSlider {
                        objectName: "artifact-video-slider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 44 * 2 - timeText.width - 8 * 3
                        session: session
                        light: true
                    }

                    Text {
                        id: timeText
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.formatTime(session.sliderValue) + " / "
                              + root.formatTime(session.sliderEnabled ? session.sliderMaximum : 0)
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12 * Theme.fontScale
                    }

                    ArtifactMediaButton {
                        objectName: "artifact-video-full-screen"
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: root.fullScreen ? "exitFullScreen" : "fullScreen"
                        label: root.fullScreen ? "退出全屏" : "全屏"
                        glyphColor: "white"
                        onClicked: root.setFullScreen(!root.fullScreen)
                    }
                }
            }
        }
    }

    Column {
        objectName: "artifact-audio-controls"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(parent.width - 48, 480))
        visible: !root.video && !session.loading && !session.failed
        spacing: 16

        ArtifactRendererIcon {
            objectName: "artifact-audio-waveform"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52
            height: 52
            kind: "waveform"
            color: Theme.primaryDeep
        }

        ArtifactSeekSlider {
            objectName: "artifact-audio-slider"
            width: parent.width
            session: session
        }

        ArtifactMediaButton {
            objectName: "artifact-audio-play"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: 48
            implicitHeight: 48
            filled: true
            glyph: session.playing ? "pause" : "play"
            label: session.playing ? "暂停" : "播放"
            glyphColor: "white"
            onClicked: session.togglePlay()
        }
    }
}
