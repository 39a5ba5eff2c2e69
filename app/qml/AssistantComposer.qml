import QtQuick
import Vandrel

// The assistant pane's composer: the attachment bar over a white rounded input card whose text
// field grows from `minimumLines` to five lines, the attach button at its bottom left (only when
// the provider takes attachments) and the send or stop button at its bottom right. The shared
// composer state handles the field's keys; the pane state decides what may go and sends.
Column {
    id: root

    property AssistantPaneState pane
    property real minimumCardHeight: 88
    property int minimumLines: 2
    readonly property ChatComposerState composerState: composerModel
    readonly property real cardHeight: card.height
    readonly property real barHeight: bar.height

    signal attachRequested()
    // A key pressed in the field that may scroll the conversation (PageUp, PageDown, Ctrl+Home,
    // Ctrl+End): a host that scrolls for it accepts `event`, and the field leaves it.
    signal scrollKeyPressed(ComposerKeyEvent event)

    function focusField() {
        field.editor.forceActiveFocus()
    }

    objectName: "assistant-composer"
    spacing: 0

    ChatComposerState {
        id: composerModel

        objectName: "assistant-composer-state"
        controller: root.pane ? root.pane.textController : null
        submitOnEnter: true
        emojiEnabled: false
        enabled: root.pane ? !root.pane.inputLocked : false
        sending: root.pane ? root.pane.sending : false
        sendEnabled: root.pane ? !root.pane.sendingDisabled : false
        pendingImageCount: root.pane ? root.pane.readyAttachmentCount : 0
    }

    Connections {
        target: composerModel

        function onKeyPreview(event: ComposerKeyEvent) {
            if (event.phase !== "up")
                root.scrollKeyPressed(event)
        }
    }

    AssistantAttachmentBar {
        id: bar

        width: root.width
        drafts: root.pane ? root.pane.attachments : null
        actionsEnabled: root.pane ? root.pane.attachmentActionsEnabled : false
        onRemoveRequested: draftId => root.pane.removeAttachment(draftId)
        onRetryRequested: draftId => root.pane.retryAttachment(draftId)
    }

    Rectangle {
        id: card

        readonly property real lineHeight: 20 * Theme.fontScale
        readonly property real fieldHeight: Math.min(Math.max(field.editor.implicitHeight,
                                                              root.minimumLines * card.lineHeight),
                                                     5 * card.lineHeight)

        objectName: "assistant-composer-card"
        width: root.width
        height: Math.max(root.minimumCardHeight, card.fieldHeight + 14 + 52)
        radius: 16
        color: Theme.background
        border.width: 1
        border.color: Theme.divider

        Accessible.role: Accessible.Grouping
        Accessible.name: "向VandrelAI提问"

        // The text field's focus shows on the card it stands in.
        FocusRing {
            radius: card.radius
            shown: field.editor.activeFocus
        }

        ComposerTextField {
            id: field

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: root.pane && root.pane.attachOffered ? 56 : 16
            anchors.rightMargin: 68
            anchors.topMargin: 14
            height: card.fieldHeight
            composerState: composerModel
            hintText: root.pane ? root.pane.hintText : "向VandrelAI提问…"
            accessibleName: "向VandrelAI提问"
            expanded: true
        }

        AssistantIconButton {
            objectName: "assistant-composer-attach"
            visible: root.pane ? root.pane.attachOffered : false
            enabled: root.pane ? root.pane.attachEnabled : false
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: 6
            anchors.bottomMargin: 4
            glyph: "paperclip"
            label: "添加附件"
            onActivated: root.attachRequested()
        }

        AssistantSendButton {
            objectName: "assistant-composer-send"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 8
            anchors.bottomMargin: 4
            stopping: root.pane ? root.pane.sending : false
            enabled: root.pane ? (root.pane.sending || root.pane.canSend) : false
            onActivated: root.pane.sending ? root.pane.stop() : root.pane.sendDraft()
        }
    }
}
