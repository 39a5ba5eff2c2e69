import QtQuick
import Vandrel

// Speech input in the composer: while it records, cancel, the waveform, stop (turn the speech
// into text) and transcribe-and-send; while it transcribes, a spinner and the time it takes.
Item {
    id: root

    property ComposerSpeechState speechState
    property bool sendAllowed: true
    readonly property string phase: root.speechState ? root.speechState.phase : "idle"

    implicitHeight: 44

    Row {
        anchors.fill: parent
        spacing: 4
        visible: root.phase === "recording"

        ComposerActionButton {
            objectName: "composer-cancel"
            glyph: "close"
            glyphColor: Theme.textSecondary
            label: "取消录音"
            onClicked: root.speechState.cancel()
        }

        Item {
            width: parent.width - 3 * Theme.hitTarget - 6 - 3 * 4
            height: parent.height

            ComposerWaveform {
                anchors.centerIn: parent
                color: Theme.primary
                animating: parent.visible
            }
        }

        ComposerStopButton {
            objectName: "composer-stop"
            onClicked: root.speechState.stop()
        }

        Item {
            width: 6
            height: 1
        }

        ComposerActionButton {
            objectName: "composer-voice-send"
            enabled: root.sendAllowed
            glyph: "arrowUp"
            glyphColor: Theme.primary
            label: "转写并发送"
            onClicked: root.speechState.stopAndSend()
        }
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        visible: root.phase === "transcribing"

        LineIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            kind: "spinner"
            color: Theme.primary
        }

        Text {
            objectName: "composer-transcribing"
            anchors.verticalCenter: parent.verticalCenter
            text: root.speechState ? root.speechState.transcribingText : ""
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
