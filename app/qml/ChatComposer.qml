import QtQuick
import QtQuick.Window
import Vandrel

// The message composer of an open room: the desktop card or the mobile message bar over the
// room's text controller (or, for any other layout, the compact pill), under the pending-images
// bar while images wait, with the emoji panel (floating over the window on the desktop, under
// the bar on mobile). The room screen gives the inputs and listens to `composerState` for its
// requests (sendRequested, attachRequested, screenshotRequested, emojiPanelToggled,
// desktopHeightChosen, keyPreview, pendingImageRemovalRequested, pendingImagePreviewRequested)
// and to `composerVoice` for finished voice messages. While a draft exists the composer holds a
// draft lease of the activity registry around it.
Item {
    id: root

    property alias controller: composerModel.controller
    property string hintText: "发消息…"
    property alias sending: composerModel.sending
    property alias enabledInput: composerModel.enabled
    property alias sendEnabled: composerModel.sendEnabled
    property alias submitOnEnter: composerModel.submitOnEnter
    property alias layout: composerModel.layout
    property alias attachEnabled: composerModel.attachEnabled
    property alias offersAttach: composerModel.offersAttach
    property alias offersScreenshot: composerModel.offersScreenshot
    property alias emojiEnabled: composerModel.emojiEnabled
    // Images staged outside the text ("file:" or "data:" addresses), shown in the
    // pending-images bar; they count as a draft.
    property list<url> pendingImages
    readonly property alias pendingImageCount: composerModel.pendingImageCount
    property alias desktopHeight: composerModel.desktopHeight
    // The room screen's voice-message recorder, and whether it takes the recordings
    // (composerVoice.voiceMessageRecorded).
    property alias voiceMessage: voiceModel.recorder
    property alias offersVoiceMessages: voiceModel.offersVoiceMessages
    readonly property ComposerVoiceState composerVoice: voiceModel
    // Speech input (a VoiceInputController); no screen gives one yet.
    property alias voiceInput: speechModel.voiceInput
    readonly property bool speechActive: speechModel.phase !== "idle"
    // The compact form's hint and its emoji glyph and transcribing text.
    property color hintColor: Theme.composerGlyphGrey
    property color mutedColor: Theme.hintText
    // The height of the view that holds the composer; the window's by default.
    property real viewHeight: root.Window.height
    readonly property ChatComposerState composerState: composerModel
    readonly property bool fieldFocused: composerModel.field !== null && composerModel.field.activeFocus

    objectName: "chat-composer"
    implicitHeight: column.implicitHeight

    ChatComposerState {
        id: composerModel

        objectName: "chat-composer-state"
        viewHeight: root.viewHeight
        voice: voiceModel
        pendingImageCount: root.pendingImages.length
    }

    ComposerSpeechState {
        id: speechModel

        objectName: "chat-composer-speech"
        composerState: composerModel
    }

    ComposerVoiceState {
        id: voiceModel

        objectName: "chat-composer-voice"
        composerState: composerModel
    }

    Column {
        id: column

        width: root.width
        spacing: 0

        PendingImagesBar {
            width: column.width
            visible: root.pendingImages.length > 0
            height: visible ? implicitHeight + 8 : 0
            images: root.pendingImages
            removable: !composerModel.sending
            onRemoveRequested: index => composerModel.removePendingImage(index)
            onPreviewRequested: index => composerModel.previewPendingImage(index)
        }

        ComposerDesktopCard {
            id: desktopCard

            width: column.width
            visible: composerModel.desktop && !root.speechActive
            composerState: composerModel
            voiceState: voiceModel
            speechState: speechModel
            hintText: root.hintText
        }

        ComposerMobileBar {
            width: column.width
            visible: composerModel.layout === "mobileMessage" && !root.speechActive
            height: visible ? implicitHeight : 0
            composerState: composerModel
            voiceState: voiceModel
            speechState: speechModel
            hintText: root.hintText
        }

        ComposerSpeechPanel {
            width: column.width
            visible: root.speechActive || composerModel.layout === "compact"
            height: visible ? implicitHeight : 0
            speechState: speechModel
            composerState: composerModel
            hintText: root.hintText
            hintColor: root.hintColor
            mutedColor: root.mutedColor
        }

        // The inline panel of the mobile layouts is made the first time it shows and kept: its
        // cells are many, and the desktop never shows it.
        Loader {
            id: inlineEmoji

            readonly property bool shown: !composerModel.desktop && composerModel.emojiEnabled && composerModel.emojiOpen
            property bool made: false

            onShownChanged: if (inlineEmoji.shown) inlineEmoji.made = true
            Component.onCompleted: if (inlineEmoji.shown) inlineEmoji.made = true

            active: inlineEmoji.made
            visible: inlineEmoji.shown
            width: column.width
            height: inlineEmoji.shown ? 240 : 0

            sourceComponent: EmojiPanel {
                objectName: "composer-emoji-panel-inline"
                height: 240
                desktopStyle: false
                showsBackspace: true
            }
            onLoaded: {
                const panel = inlineEmoji.item as EmojiPanel
                panel.recents = Qt.binding(() => composerModel.panelRecents)
                panel.emojiSelected.connect(emoji => composerModel.selectEmoji(emoji))
                panel.backspace.connect(() => composerModel.emojiBackspace())
            }
        }
    }

    ComposerVoiceOverlay {
        voiceState: voiceModel
    }

    ComposerEmojiOverlay {
        composerState: root.composerState
        anchorItem: desktopCard.emojiButton
    }

    // On mobile a tap anywhere outside the composer closes the inline panel.
    TapHandler {
        parent: root.Window.contentItem
        enabled: !composerModel.desktop && composerModel.emojiOpen
        gesturePolicy: TapHandler.WithinBounds
        onTapped: eventPoint => {
            const inside = root.mapFromItem(null, eventPoint.scenePosition.x, eventPoint.scenePosition.y)
            if (inside.x < 0 || inside.y < 0 || inside.x > root.width || inside.y > root.height)
                composerModel.closeEmojiPanel()
        }
    }
}
