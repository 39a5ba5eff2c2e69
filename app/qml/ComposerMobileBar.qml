import QtQuick
import Vandrel

// The mobile form of the composer: one row of the voice/text switch (when the room takes voice
// messages; else the speech-input microphone, when one is given), the text box (44 to 120 px high, white with a border while the emoji panel is
// open, else clear on the room's bar) or, in voice mode, the hold-to-talk button, the emoji
// button and, at the end, the send button while there is something to send or a send runs,
// else the attachment button when the room offers one.
Item {
    id: root

    property ChatComposerState composerState
    property ComposerVoiceState voiceState
    property ComposerSpeechState speechState
    property string hintText
    readonly property Item textField: field

    objectName: "mobile-message-composer"
    implicitHeight: Math.max(box.height, Theme.hitTarget)

    Accessible.role: Accessible.Grouping
    Accessible.name: "消息输入区"

    readonly property bool busy: root.composerState ? root.composerState.sending : false
    readonly property bool showsSend: root.busy || (root.composerState ? root.composerState.hasDraft : false)
    readonly property bool showsPlus: !root.showsSend && (root.composerState ? root.composerState.showsAttach : false)
    readonly property bool emojiOpen: root.composerState ? root.composerState.emojiOpen : false
    readonly property bool voiceAvailable: root.voiceState ? root.voiceState.available : false
    readonly property bool voiceMode: root.voiceAvailable && root.voiceState.mobileVoiceMode

    readonly property bool speechAvailable: !root.voiceAvailable && root.speechState !== null
                                            && root.speechState.available

    // The voice/text switch when the room takes voice messages, else the speech-input
    // microphone when speech input is given.
    ComposerActionButton {
        id: voiceSwitch

        objectName: "composer-mic"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: root.voiceAvailable || root.speechAvailable
        width: visible ? implicitWidth : 0
        enabled: !root.busy
        glyphSize: 25
        glyph: root.voiceMode ? "keyboard" : "mic"
        glyphColor: Theme.textPrimary
        label: root.speechAvailable ? "开始语音输入" : (root.voiceMode ? "切换到文字输入" : "按住说话")
        onClicked: root.speechAvailable ? root.speechState.start() : root.voiceState.toggleMobileVoiceMode()
    }

    ComposerVoiceHoldButton {
        anchors.left: voiceSwitch.right
        anchors.leftMargin: 4
        anchors.right: emoji.left
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        visible: root.voiceMode
        voiceState: root.voiceState
    }

    Rectangle {
        id: box

        objectName: "mobile-message-input"
        visible: !root.voiceMode
        anchors.left: voiceSwitch.right
        anchors.leftMargin: voiceSwitch.visible ? 4 : 0
        anchors.right: emoji.left
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        height: Math.min(120, Math.max(44, field.implicitHeight + 2 * 10))
        radius: 11
        color: root.emojiOpen ? Theme.background : "transparent"
        border.width: root.emojiOpen ? 1 : 0
        border.color: Theme.outline

        ComposerTextField {
            id: field

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: Math.min(implicitHeight, box.height - 8)
            composerState: root.composerState
            hintText: root.hintText
            active: root.visible
            expanded: false
        }
    }

    ComposerActionButton {
        id: emoji

        objectName: "composer-emoji"
        anchors.right: end.left
        anchors.verticalCenter: parent.verticalCenter
        visible: root.composerState ? root.composerState.emojiEnabled : false
        width: visible ? implicitWidth : 0
        enabled: !root.busy
        glyphSize: 25
        glyph: root.emojiOpen ? "keyboardDown" : "smiley"
        glyphColor: root.emojiOpen ? Theme.primaryDeep : Theme.textPrimary
        label: root.emojiOpen ? "收起表情面板" : "选择表情"
        onClicked: root.composerState.toggleEmojiPanel()
    }

    Item {
        id: end

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: root.showsSend ? 60 : (root.showsPlus ? Theme.hitTarget : 0)
        height: Theme.hitTarget

        ComposerSendButton {
            anchors.fill: parent
            visible: root.showsSend
            desktopStyle: false
            busy: root.busy
            label: root.composerState ? root.composerState.sendLabel : "发送"
            enabled: root.composerState ? root.composerState.canSend : false
            onClicked: root.composerState.send()
        }

        ComposerActionButton {
            objectName: "composer-plus"
            anchors.fill: parent
            visible: root.showsPlus
            enabled: !root.busy
            glyph: "plusCircle"
            glyphSize: 28
            glyphColor: Theme.textPrimary
            label: "添加附件"
            onClicked: root.composerState.requestAttach()
        }
    }
}
