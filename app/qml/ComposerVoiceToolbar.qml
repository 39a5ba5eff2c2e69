import QtQuick
import Vandrel

// The desktop card's toolbar while a voice message records: cancel, the waveform and the clock
// on the left, the send arrow at the end.
Item {
    id: root

    property ComposerVoiceState voiceState
    readonly property bool busy: root.voiceState && root.voiceState.composerState ? root.voiceState.composerState.sending : false

    objectName: "desktop-voice-recording-toolbar"

    Accessible.role: Accessible.Grouping
    Accessible.name: "正在录制语音消息"

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        ComposerActionButton {
            objectName: "composer-voice-cancel"
            boxed: true
            glyph: "close"
            glyphColor: Theme.textSecondary
            label: "取消录音"
            onClicked: root.voiceState.cancelRecording()
        }

        ComposerWaveform {
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.primary
        }

        Item {
            width: 6
            height: 1
        }

        ComposerVoiceElapsed {
            anchors.verticalCenter: parent.verticalCenter
            voiceState: root.voiceState
            color: Theme.textSecondary
        }
    }

    ComposerActionButton {
        objectName: "composer-voice-send"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        enabled: !root.busy
        boxed: true
        glyph: "arrowUp"
        glyphColor: Theme.primary
        label: "发送语音消息"
        onClicked: root.voiceState.sendRecording()
    }
}
