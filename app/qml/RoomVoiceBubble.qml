import QtQuick
import Vandrel

// A voice message: the surface (126 to 232 wide after the duration) with the round play
// button, the waveform and the duration, the red dot of a voice not yet heard, and the
// transcript under it once opened. A tap plays or pauses; one voice plays at a time in the
// whole program. Keyed "room-voice-", "room-voice-unread-", "room-voice-transcript-" and
// "room-voice-transcript-retry-", each followed by the seq.
Column {
    id: bubble

    property RoomMediaContext media
    // roomMediaBodyOf of the row.
    property var body: ({})
    property bool mine: false
    property bool desktop: true
    property bool reducedMotion: false
    // The widest the row allows.
    property real maxWidth: 232

    readonly property string seqText: bubble.body.seq !== undefined && bubble.body.seq > 0 ? String(bubble.body.seq) : ""
    readonly property string rowState: bubble.body.rowState !== undefined ? bubble.body.rowState : "sent"
    readonly property color accent: bubble.mine ? "#c25e3f" : "#64748b"
    readonly property RoomVoiceBubbleState voiceState: voice

    spacing: 6

    RoomVoiceBubbleState {
        id: voice

        media: bubble.media
        body: bubble.body
    }

    Item {
        id: surface

        objectName: bubble.seqText !== "" ? "room-voice-" + bubble.seqText : ""
        anchors.right: bubble.mine ? parent.right : undefined
        width: Math.min(bubble.body.voiceWidth !== undefined ? bubble.body.voiceWidth : 126, bubble.maxWidth)
        height: 38 + 12
        activeFocusOnTab: voice.tappable
        Accessible.role: Accessible.Button
        Accessible.name: voice.accessibleName
        Accessible.onPressAction: voice.toggle()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                voice.toggle()
                event.accepted = true
            }
        }

        RoomBubbleBackground {
            anchors.fill: parent
            mine: bubble.mine
            radius: 18
            tightRadius: 6
            fillColor: bubble.mine ? (bubble.desktop ? "#f1f1f2" : "#29d97757") : "#b8ffffff"
            borderColor: bubble.mine ? "#2ed97757" : "#121f1d1a"
            borderWidth: bubble.mine && bubble.desktop ? 0 : 1
        }

        Row {
            x: 8
            y: 6
            width: parent.width - 16
            height: 38
            spacing: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                radius: 15
                color: bubble.mine ? "#38d97757" : "#0f1f1d1a"

                RoomIcon {
                    objectName: "room-voice-spinner"
                    visible: bubble.rowState === "pending" || voice.loading
                    anchors.centerIn: parent
                    width: 15
                    height: 15
                    kind: "spinner"
                    color: bubble.accent
                    running: !bubble.reducedMotion
                }

                RoomIcon {
                    visible: !(bubble.rowState === "pending" || voice.loading) && bubble.rowState === "failed"
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    kind: "error"
                    color: "#e5533d"
                }

                RoomVoiceGlyph {
                    objectName: voice.playing ? "room-voice-pause" : "room-voice-play"
                    visible: !(bubble.rowState === "pending" || voice.loading) && bubble.rowState !== "failed"
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    pause: voice.playing
                    color: bubble.accent
                }
            }

            RoomVoiceWaveform {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 30 - duration.implicitWidth - 16
                height: 20
                barCount: bubble.body.barCount !== undefined ? bubble.body.barCount : 6
                color: bubble.mine ? "#c25e3f" : "#8e9aa9"
                playing: voice.playing
                animate: !bubble.reducedMotion
            }

            Text {
                id: duration

                anchors.verticalCenter: parent.verticalCenter
                text: bubble.body.durationLabel !== undefined ? bubble.body.durationLabel : "语音"
                textFormat: Text.PlainText
                color: bubble.mine ? "#c25e3f" : Theme.textSecondary
                font.pixelSize: 12.5 * Theme.fontScale
            }
        }

        ExclusiveTapHandler {
            enabled: voice.tappable
            onTapped: voice.toggle()
        }

        FocusRing {
            radius: 18
            shown: surface.activeFocus
        }

        Rectangle {
            objectName: bubble.seqText !== "" ? "room-voice-unread-" + bubble.seqText : ""
            visible: voice.needsLocalListen
            x: parent.width + 4 - width
            y: 0
            width: 8
            height: 8
            radius: 4
            color: "#ff5f57"
        }
    }

    RoomVoiceTranscriptPanel {
        objectName: bubble.seqText !== "" ? "room-voice-transcript-" + bubble.seqText : ""
        visible: voice.transcriptExpanded
        anchors.right: bubble.mine ? parent.right : undefined
        width: Math.min(implicitWidth, bubble.maxWidth)
        mine: bubble.mine
        desktop: bubble.desktop
        fetching: voice.transcriptFetching
        failed: voice.transcriptFailed
        status: voice.transcriptStatus
        text: voice.transcriptText
        retryOffered: voice.transcriptRetryOffered
        retryKey: bubble.seqText !== "" ? "room-voice-transcript-retry-" + bubble.seqText : ""
        onRetryRequested: voice.retryTranscript()
    }
}
