import QtQuick
import QtQuick.Window
import Vandrel

// A video message's card: the first frame of a paused, muted player on black (at most 232
// wide, shaped by the video), a spinner while it opens, "视频暂时无法播放" when it cannot, the
// play badge when the sent video may be played, the send band of my video on its way, and the
// duration. The player exists only while the card does; a tap on a playable card opens the
// player dialog. Keyed "room-video-" and the video's key.
Item {
    id: card

    property RoomMediaContext media
    // roomMediaBodyOf of the row.
    property var body: ({})
    property real maxWidth: 232
    property bool reducedMotion: false

    readonly property alias cardState: cardState

    objectName: cardState.cardKey
    implicitWidth: Math.max(0, Math.min(232, card.maxWidth))
    implicitHeight: cardState.aspectRatio > 0 ? implicitWidth / cardState.aspectRatio : implicitWidth
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: cardState.accessibleName
    Accessible.onPressAction: card.openPlayer()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            card.openPlayer()
            event.accepted = true
        }
    }

    RoomVideoCardState {
        id: cardState
        media: card.media
        body: card.body
        active: card.visible
    }

    Rectangle {
        id: frame
        objectName: "room-video-frame"
        anchors.fill: parent
        radius: 10
        color: "black"
        border.width: card.activeFocus ? 2 : 0
        border.color: Theme.primary
    }

    Loader {
        id: surfaceLoader
        objectName: "room-video-surface"
        anchors.fill: parent
        anchors.margins: 2
        active: cardState.player !== null && !cardState.failed
        sourceComponent: card.GraphicsInfo.api === GraphicsInfo.Software ? softwareSurface : glSurface
    }

    Binding {
        target: surfaceLoader.item
        property: "player"
        value: cardState.player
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
        objectName: "room-video-spinner"
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: cardState.loading
        kind: "spinner"
        running: !card.reducedMotion
        color: "white"
    }

    Column {
        objectName: "room-video-failure"
        anchors.centerIn: parent
        visible: !cardState.loading && cardState.failed
        spacing: 6
        opacity: 0.7

        RoomVideoIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 34
            height: 34
            kind: "videoOff"
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "视频暂时无法播放"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    Rectangle {
        objectName: "room-video-play-badge"
        anchors.centerIn: parent
        width: 62
        height: 62
        radius: 31
        visible: !cardState.loading && !cardState.failed && cardState.playEnabled
        color: "#33000000"
        border.width: 2
        border.color: "#E0FFFFFF"

        RoomVideoIcon {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: 2
            width: 36
            height: 36
            kind: "play"
        }
    }

    // Only the bottom corners follow the card's: the band's top edge is straight.
    Item {
        objectName: "room-video-band"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 30
        visible: cardState.bandShown
        clip: true

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height + 10
            radius: 10
            color: "#B3000000"
        }

        Row {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 6

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 17
                height: 17

                ArtifactProgressRing {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    visible: cardState.bandIcon === "progress" && !cardState.bandIndeterminate
                    value: cardState.bandProgress
                    stroke: 2
                    color: "white"
                }

                RoomIcon {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    visible: cardState.bandIcon === "progress" && cardState.bandIndeterminate
                    kind: "spinner"
                    running: !card.reducedMotion
                    color: "white"
                }

                RoomVideoIcon {
                    anchors.fill: parent
                    visible: cardState.bandIcon === "error" || cardState.bandIcon === "question"
                    kind: cardState.bandIcon
                }
            }

            Text {
                objectName: "room-video-band-text"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 17 - parent.spacing
                text: cardState.bandText
                textFormat: Text.PlainText
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12 * Theme.fontScale
            }
        }
    }

    Text {
        objectName: "room-video-duration"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 8
        anchors.bottomMargin: cardState.bandShown ? 37 : 7
        visible: cardState.durationText.length > 0
        text: cardState.durationText
        textFormat: Text.PlainText
        color: "white"
        style: Text.Raised
        styleColor: "#66000000"
        font.pixelSize: 17 * Theme.fontScale
        font.weight: Font.Medium
    }

    ExclusiveTapHandler {
        objectName: "room-video-tap-target"
        onTapped: card.openPlayer()
    }

    Component {
        id: playerComponent

        RoomVideoPlayerDialog {}
    }

    function openPlayer() {
        if (!cardState.canShowPlayer())
            return
        const dialog = playerComponent.createObject(card, {
            media: card.media,
            meta: cardState.playerMeta(),
            seq: card.body.seq !== undefined ? card.body.seq : 0
        }) as RoomVideoPlayerDialog
        if (dialog)
            dialog.open()
    }
}
