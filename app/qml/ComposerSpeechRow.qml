import QtQuick
import Vandrel

// Speech input in the composer: while it records, cancel, the waveform, stop (turn the speech
// into text) and transcribe-and-send; while it transcribes, a spinner and the time it takes.
Item {
    id: root

    property ComposerSpeechState speechState
    property bool sendAllowed: true
    property color mutedColor: Theme.hintText
    readonly property string phase: root.speechState ? root.speechState.phase : "idle"

    implicitHeight: 44

    Item {
        anchors.fill: parent
        visible: root.phase === "recording"

        ComposerActionButton {
            id: cancel

            objectName: "composer-cancel"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            glyph: "close"
            glyphColor: Theme.textSecondary
            label: "取消录音"
            onClicked: root.speechState.cancel()
        }

        // The waveform centred in the free width, 4 px in from either side.
        Item {
            anchors.left: cancel.right
            anchors.right: stop.left
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            height: parent.height

            ComposerWaveform {
                anchors.centerIn: parent
                color: Theme.primary
                animating: parent.visible
            }
        }

        ComposerStopButton {
            id: stop

            objectName: "composer-stop"
            anchors.right: send.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.speechState.stop()
        }

        // Never a spinner here: the send it asks for starts once the text is in.
        ComposerRoundSendButton {
            id: send

            objectName: "composer-voice-send"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.sendAllowed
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
            textFormat: Text.PlainText
            color: root.mutedColor
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
