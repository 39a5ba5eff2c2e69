import QtQuick
import Vandrel

// The desktop form of the composer: the resize handle over a white card exactly as high as the
// composer's shown height, holding the text field (16 px in at the sides, 18 px from the top)
// over a 48 px toolbar: emoji, files, screenshot and microphone glyphs (a voice message, or
// speech input where the room takes no voice messages), and the send button at the end; while
// a voice message records, the recording toolbar instead.
Column {
    id: root

    property ChatComposerState composerState
    property ComposerVoiceState voiceState
    property ComposerSpeechState speechState
    property string hintText
    readonly property Item emojiButton: emoji
    readonly property Item textField: field

    objectName: "desktop-composer"

    Accessible.role: Accessible.Grouping
    Accessible.name: "消息输入区"

    ComposerResizeHandle {
        width: root.width
        composerState: root.composerState
    }

    Rectangle {
        objectName: "desktop-chat-composer"
        width: root.width
        height: root.composerState ? root.composerState.shownDesktopHeight : 148
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.divider

        // The text field's focus shows on the card it fills.
        FocusRing {
            radius: 12
            shown: field.editor.activeFocus
        }

        ComposerTextField {
            id: field

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: toolbar.top
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 18
            composerState: root.composerState
            hintText: root.hintText
            active: root.visible
            expanded: true
        }

        Item {
            id: toolbar

            readonly property bool busy: root.composerState ? root.composerState.sending : false
            readonly property bool voiceRecording: root.voiceState ? root.voiceState.recording : false

            objectName: "desktop-chat-composer-toolbar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 48

            Row {
                visible: !toolbar.voiceRecording
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter

                ComposerActionButton {
                    id: emoji

                    objectName: "composer-emoji"
                    visible: root.composerState ? root.composerState.emojiEnabled : false
                    enabled: !toolbar.busy
                    boxed: true
                    glyphBoxName: "desktop-composer-emoji-glyph"
                    glyph: root.composerState && root.composerState.emojiOpen ? "keyboardDown" : "smiley"
                    glyphColor: root.composerState && root.composerState.emojiOpen ? Theme.primaryDeep : Theme.textSecondary
                    label: root.composerState && root.composerState.emojiOpen ? "收起表情面板" : "选择表情"
                    onClicked: root.composerState.toggleEmojiPanel()
                }

                ComposerActionButton {
                    objectName: "composer-file"
                    visible: root.composerState ? root.composerState.showsAttach : false
                    enabled: !toolbar.busy
                    boxed: true
                    glyphBoxName: "desktop-composer-file-glyph"
                    glyph: "folder"
                    glyphColor: Theme.textSecondary
                    label: "选择文件"
                    onClicked: root.composerState.requestAttach()
                }

                ComposerActionButton {
                    objectName: "composer-screenshot"
                    visible: root.composerState ? root.composerState.offersScreenshot : false
                    enabled: !toolbar.busy
                    boxed: true
                    glyphBoxName: "desktop-composer-screenshot-glyph"
                    glyph: "scissors"
                    glyphColor: Theme.textSecondary
                    label: "截图"
                    onClicked: root.composerState.requestScreenshot()
                }

                // A voice message where the room takes them, else speech input where given.
                ComposerActionButton {
                    readonly property bool voiceMessages: root.voiceState ? root.voiceState.available : false

                    objectName: "composer-mic"
                    visible: voiceMessages || (root.speechState ? root.speechState.available : false)
                    enabled: !toolbar.busy
                    boxed: true
                    glyphBoxName: "desktop-composer-mic-glyph"
                    glyph: "mic"
                    glyphColor: Theme.textSecondary
                    label: voiceMessages ? "录制语音消息" : "开始语音输入"
                    onClicked: voiceMessages ? root.voiceState.startRecording() : root.speechState.start()
                }
            }

            // While a voice message records, the toolbar row is the recording toolbar.
            ComposerVoiceToolbar {
                anchors.fill: parent
                visible: toolbar.voiceRecording
                voiceState: root.voiceState
            }

            ComposerSendButton {
                visible: !toolbar.voiceRecording
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                desktopStyle: true
                busy: toolbar.busy
                label: root.composerState ? root.composerState.sendLabel : "发送"
                enabled: root.composerState ? root.composerState.canSend : false
                onClicked: root.composerState.send()
            }
        }
    }
}
