import QtQuick
import Vandrel

// The recording clock: minutes and seconds since the recording began, at most 01:00, in 13 px
// type; announced as "录音时长 " and the same time.
Text {
    id: root

    property ComposerVoiceState voiceState

    objectName: "composer-voice-elapsed"
    text: root.voiceState ? root.voiceState.elapsedText : "00:00"
    textFormat: Text.PlainText
    color: Theme.textSecondary
    font.pixelSize: 13 * Theme.fontScale

    Accessible.role: Accessible.StaticText
    Accessible.name: "录音时长 " + root.text
}
