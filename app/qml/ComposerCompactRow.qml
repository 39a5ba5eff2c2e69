import QtQuick
import Vandrel

// The compact pill's idle row: the attachment plus (when the room offers one), the compact text
// field taking the free width (at most 120 px high), the emoji button, the speech-input
// microphone (when a speech controller is given), a 2 px gap and the round send button.
Item {
    id: root

    property ChatComposerState composerState
    property ComposerSpeechState speechState
    property string hintText
    property color hintColor: Theme.composerGlyphGrey
    property color mutedColor: Theme.hintText
    // Only the field of the form that shows edits the controller's text.
    property bool active: true

    readonly property bool busy: root.composerState ? root.composerState.sending : false
    readonly property bool emojiOpen: root.composerState ? root.composerState.emojiOpen : false

    objectName: "compact-composer-row"
    implicitHeight: Math.max(Theme.hitTarget, Math.min(120, field.implicitHeight + 2 * 12))

    Accessible.role: Accessible.Grouping
    Accessible.name: "消息输入区"

    ComposerActionButton {
        id: plus

        objectName: "composer-plus"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: root.composerState ? root.composerState.showsAttach : false
        width: visible ? implicitWidth : 0
        enabled: !root.busy
        glyph: "plusCircle"
        glyphSize: 24
        glyphColor: Theme.textPrimary
        label: "添加附件"
        onClicked: root.composerState.requestAttach()
    }

    ComposerTextField {
        id: field

        anchors.left: plus.right
        anchors.right: emoji.left
        anchors.leftMargin: 8
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        height: Math.min(implicitHeight, 120)
        composerState: root.composerState
        hintText: root.hintText
        hintColor: root.hintColor
        active: root.active
        expanded: false
    }

    ComposerActionButton {
        id: emoji

        objectName: "composer-emoji"
        anchors.right: mic.left
        anchors.verticalCenter: parent.verticalCenter
        visible: root.composerState ? root.composerState.emojiEnabled : false
        width: visible ? implicitWidth : 0
        enabled: !root.busy
        glyphSize: 21
        glyph: root.emojiOpen ? "keyboardDown" : "smiley"
        glyphColor: root.emojiOpen ? Theme.primaryDeep : root.mutedColor
        label: root.emojiOpen ? "收起表情面板" : "选择表情"
        onClicked: root.composerState.toggleEmojiPanel()
    }

    ComposerActionButton {
        id: mic

        objectName: "composer-mic"
        anchors.right: send.left
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        visible: root.speechState ? root.speechState.available : false
        width: visible ? implicitWidth : 0
        enabled: !root.busy
        glyph: "mic"
        glyphColor: root.mutedColor
        label: "开始语音输入"
        onClicked: root.speechState.start()
    }

    ComposerRoundSendButton {
        id: send

        objectName: "composer-send"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        enabled: root.composerState ? root.composerState.canSend : false
        busy: root.busy
        label: root.composerState ? root.composerState.sendLabel : "发送"
        onClicked: root.composerState.send()
    }
}
