import QtQuick
import Vandrel

// The conversation page of one IM room as the desktop shell embeds it in its messages pane:
// the header, the connection, fatal and error banners, the message list, and below it the
// room's composer, or the terminal bar once the room ended for the user; the page's notices at
// its foot. The page state follows the controller it is given and keeps the view state of the
// room (unread snapshot, jumps, read scans, the composer's draft and its sends).
Rectangle {
    id: page

    // The RoomChatController of the room shown.
    property QtObject controller
    // The AppLifecycleAdapter the page follows (flushing reads in the background, scanning again
    // on the way back).
    property QtObject lifecycle
    // The application's ViewingFence: the band draws only while this room is in front of the user.
    property QtObject viewingFence
    // The room list's title; the controller's own title stands in while it is empty.
    property string title
    // The room is not a direct (one-to-one) room.
    property bool isGroup: true
    // The workspace's active flag: read scans run only while it is set.
    property bool active: true
    // Whether the page attaches and detaches the controller itself.
    property bool manageAttachment: false
    property bool reducedMotion: false
    // Room the desktop shell keeps before the header's title (its sidebar toggle while the
    // sidebar is collapsed); none elsewhere.
    property real headerLead: 0
    readonly property RoomPageState pageState: roomState
    // Voice messages are recorded where this machine can record them.
    property bool offersVoiceMessages: true
    readonly property RoomAttachments attachments: roomAttachments
    // The desktop shell's file preview: the artifact cards of the rows open in it.
    property DesktopFilePreview filePreview
    // What the information panel adds members with; none where people cannot be searched.
    property RoomPeopleAccess roomPeople
    // Where each room's unsent draft waits while other rooms show; none: the draft goes with
    // the page.
    property RoomDraftShelf drafts

    objectName: "room-page"
    color: Theme.background

    RoomPageState {
        id: roomState

        objectName: "room-page-state"
        controller: page.controller
        lifecycle: page.lifecycle
        viewingFence: page.viewingFence
        active: page.active
        manageAttachment: page.manageAttachment
        reducedMotion: page.reducedMotion
        roomTitle: page.title
        isGroup: page.isGroup
        embedded: true
        people: page.roomPeople
        drafts: page.drafts
    }

    // Pasted, dropped, picked and captured files, and the voice recorder, of this room.
    RoomAttachments {
        id: roomAttachments

        objectName: "room-attachments"
        controller: page.controller
        composer: roomState.composer
        title: roomState.title
        composerFocused: composer.fieldFocused
        context: page
        lifecycle: page.lifecycle
        offersVoice: page.offersVoiceMessages
        mentionPanelOpen: roomState.composer.mentionPanelShown
        media: roomState.media
        // Multi-selection is not part of this page yet: nothing is ever selected.
        selecting: false

        onComposerFocusRequested: {
            const field = composer.composerState.field as TextEdit
            if (field)
                field.forceActiveFocus()
        }

        onPasteTextRequested: {
            const field = composer.composerState.field as TextEdit
            if (field)
                field.paste()
        }
    }

    // The room's images may be dragged into its composer while nothing is being sent or added.
    Binding {
        target: roomState.media
        property: "imageDragOffered"
        value: !roomState.composer.sending && !roomAttachments.imageDropBusy && !roomState.fatal
    }

    // The conversation: the header, banners, messages and the bar at the foot. While the room's
    // information covers part of it, it is left to the pointer's barrier: out of the Tab order
    // (turned off) and out of the accessibility tree.
    Item {
        id: conversation

        property bool accessibilityExcluded: roomState.infoOpen

        objectName: "room-conversation"
        anchors.fill: parent
        enabled: !roomState.infoOpen

        RoomPageHeader {
            id: header

            width: parent.width
            leadWidth: page.headerLead
            title: roomState.headerTitle
            signature: roomState.headerSignature
            infoEnabled: !roomState.hasTerminal
            onInfoRequested: roomState.openInfo()
        }

        Column {
            id: banners

            anchors.top: header.bottom
            width: parent.width

            RoomConnectionBanner {
                width: parent.width
                connected: roomState.connected
                fatal: roomState.fatal
            }

            RoomPageBanner {
                objectName: "room-fatal-banner"
                width: parent.width
                visible: roomState.fatalText !== ""
                kind: "fatal"
                text: roomState.fatalText
            }

            RoomPageBanner {
                objectName: "room-error-banner"
                width: parent.width
                visible: roomState.errorText !== ""
                text: roomState.errorText
                onRetryRequested: roomState.retryLoad()
            }

            RoomPageBanner {
                objectName: "room-agent-error-banner"
                width: parent.width
                visible: roomState.agentErrorText !== ""
                text: roomState.agentErrorText
                onRetryRequested: roomState.retryAgentState()
            }
        }

        MessageList {
            id: messageArea

            anchors.top: banners.bottom
            anchors.bottom: bottomSlot.top
            width: parent.width
            pageState: roomState
            filePreview: page.filePreview
        }

        Item {
            id: bottomSlot

            objectName: "room-bottom-bar"
            anchors.bottom: parent.bottom
            width: parent.width
            height: roomState.hasTerminal ? terminalBar.implicitHeight
                    : roomState.selection.active ? multiBar.implicitHeight : composerBox.height

            RoomTerminalBar {
                id: terminalBar

                visible: roomState.hasTerminal
                width: parent.width
                height: implicitHeight
                text: roomState.terminalText
            }

            // While messages are being selected the selection bar stands in for the composer.
            RoomMultiSelectBar {
                id: multiBar

                visible: !roomState.hasTerminal && roomState.selection.active
                width: parent.width
                height: implicitHeight
                count: roomState.selection.count
                separateEnabled: roomState.selection.separateEnabled
                bundleEnabled: roomState.selection.bundleEnabled
                onSeparateRequested: roomState.forwardSelected(false)
                onBundleRequested: roomState.forwardSelected(true)
                onExitRequested: roomState.exitMultiSelection()
            }

            // The composer docks under the list, 16 in from the pane's sides.
            Item {
                id: composerBox

                visible: !roomState.hasTerminal && !roomState.selection.active
                width: parent.width
                height: composer.implicitHeight + 12 + (replyBar.visible ? replyBar.height + 6 : 0)

                RoomReplyBar {
                    id: replyBar

                    x: 16
                    width: parent.width - 32
                    height: implicitHeight
                    session: roomState.composer
                    onCancelled: page.focusComposer()
                }

                ChatComposer {
                    id: composer

                    objectName: "room-composer"
                    y: replyBar.visible ? replyBar.height + 6 : 0
                    x: 16
                    width: parent.width - 32
                    controller: roomState.composer.input
                    hintText: "发消息…"
                    sending: roomState.composer.sending
                    enabledInput: !roomState.composer.sending
                    sendEnabled: roomState.composer.sendEnabled
                    submitOnEnter: true
                    layout: "desktopMessage"
                    emojiEnabled: true
                    desktopHeight: roomState.composer.desktopHeight
                    viewHeight: page.height
                    offersAttach: true
                    offersScreenshot: true
                    attachEnabled: roomState.connected && !roomState.fatal
                    voiceMessage: roomAttachments.voiceRecorder
                    offersVoiceMessages: roomAttachments.voiceRecorder !== null
                }

                // A tap on an inline thumbnail shows its file over the window; the composer gets the
                // focus and its selection back when the preview closes.
                Connections {
                    target: roomState.composer

                    function onReplyChanged() { if (roomState.composer.replyShown) page.focusComposer() }

                    function onInlineImagePreviewRequested(file) {
                        const dialog = inlinePreviewComponent.createObject(page, { localFile: file }) as ImagePreviewDialog
                        if (!dialog)
                            return
                        dialog.closed.connect(() => roomState.composer.inlineImagePreviewClosed())
                        dialog.open()
                    }
                }

                Component {
                    id: inlinePreviewComponent

                    ImagePreviewDialog {}
                }

                Connections {
                    target: composer.composerState

                    function onSendRequested() {
                        roomState.composer.send()
                    }

                    function onDesktopHeightChosen(height) {
                        roomState.composer.chooseDesktopHeight(height)
                    }

                    function onKeyPreview(event) {
                        if (!roomAttachments.keyPreview(event))
                            roomState.composer.handleMentionKey(event)
                    }

                    function onAttachRequested() {
                        roomAttachments.pickFiles()
                    }

                    function onScreenshotRequested() {
                        roomAttachments.captureScreenshot()
                    }
                }

                // A room image dragged from the conversation joins the draft.
                DropArea {
                    id: imageDrop
                    objectName: "room-image-composer-drop-target"
                    anchors.fill: composer
                    keys: ["application/x-vandrel-room-image"]

                    onEntered: drag => {
                        const card = drag.source as RoomImageDragFeedback
                        const ref = card ? card.dragRef : undefined
                        if (!ref) {
                            drag.accepted = false
                            return
                        }
                        roomAttachments.roomImageDragEntered(ref)
                        drag.accept(Qt.CopyAction)
                    }
                    onExited: roomAttachments.roomImageDragExited()
                    onDropped: drop => {
                        const card = drop.source as RoomImageDragFeedback
                        const ref = card ? card.dragRef : undefined
                        if (ref)
                            roomAttachments.dropRoomImage(ref)
                        drop.accept(Qt.CopyAction)
                    }
                }

                RoomImageDropHint {
                    anchors.fill: composer
                    hint: roomAttachments.imageDropHint
                }

                Connections {
                    target: composer.composerVoice

                    function onVoiceMessageRecorded(path, durationMs) {
                        roomAttachments.queueVoiceRecording(path, durationMs)
                    }
                }
            }
        }
    }

    // Files dragged from the system onto the page are sent to the room; not while the room's
    // information covers it.
    DropArea {
        objectName: "room-drop-target"
        anchors.fill: parent
        enabled: !roomState.infoOpen && !roomState.hasTerminal
        keys: ["text/uri-list"]

        onEntered: drag => {
            if (!drag.hasUrls) {
                drag.accepted = false
                return
            }
            drag.accept(Qt.CopyAction)
            roomAttachments.dragEntered()
        }
        onExited: roomAttachments.dragExited()
        onDropped: drop => {
            roomAttachments.drop(drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }

    // While the mention panel shows, a tap anywhere else closes it.
    MouseArea {
        objectName: "room-mention-dismiss"
        anchors.fill: parent
        visible: roomState.composer.mentionPanelShown
        onPressed: roomState.composer.hideMentionPanel()
    }

    RoomMentionPanel {
        visible: roomState.composer.mentionPanelShown
        session: roomState.composer
        x: composer.x
        // Over the whole composer bar, the reply bar above the composer included.
        y: bottomSlot.y + composerBox.y - 8 - height
        width: Math.min(380, composer.width)
        height: implicitHeight
    }

    RoomLinkFailureBar {
        links: roomState.links
    }

    // The link-copy toast, centred below the header; it never takes the pointer.
    Item {
        objectName: "room-link-copy-overlay"
        x: 20
        y: header.height + 16
        width: parent.width - 40
        height: copyToast.implicitHeight
        enabled: false
        visible: roomState.links.copyToast !== ""

        ImLinkCopyToast {
            id: copyToast

            anchors.horizontalCenter: parent.horizontalCenter
            message: roomState.links.copyToast
        }
    }

    RoomLinkRefusalDialog {
        links: roomState.links
    }

    // The picker gives the keyboard back to what opened it as it closes; when that has gone
    // meanwhile (the selection bar once a forward of the selection is sent, the message menu's
    // entry) the list takes it.
    RoomPickerDialog {
        pickerModel: roomState.roomPicker.current
        onClosed: focusListLater.restart()
    }

    Connections {
        target: roomState.roomPicker

        function onCurrentChanged() {
            if (roomState.roomPicker.current === null)
                focusListLater.restart()
        }
    }

    RoomBundleDetailDialog {
        detailModel: roomState.bundleViewer.current
        media: roomState.media
    }

    RoomMemberProfileDialog {
        profile: roomState.memberProfile.current
        reducedMotion: roomState.reducedMotion
    }

    RoomAgentRestoreConfirmDialog {
        presenter: roomState.memberProfile
    }

    RoomDropOverlay {
        anchors.fill: parent
        visible: roomAttachments.dropHover
        title: roomAttachments.dropTitle
    }

    // The room's information as a panel beside the conversation, 38 % of the page wide within
    // 320..400; a tap beside it or Esc closes it.
    MouseArea {
        objectName: "room-info-dismiss"
        anchors.fill: parent
        visible: roomState.infoOpen
        onPressed: roomState.closeInfo()
    }

    Loader {
        id: infoLoader

        anchors.right: parent.right
        width: Math.max(320, Math.min(400, 0.38 * page.width))
        height: parent.height
        active: roomState.infoOpen
        sourceComponent: infoPanel
        onLoaded: (infoLoader.item as Item).forceActiveFocus()
        // Closed, by Escape, its close button or a tap beside it: the keyboard goes back to the
        // button that opened it, once the conversation under the panel takes the keyboard again.
        onActiveChanged: if (!infoLoader.active) infoFocusBack.restart()
    }

    Component {
        id: infoPanel

        RoomInfoPanel {}
    }

    // Never made: naming the agent answer's view here loads its types with the page, so the
    // first answer to arrive (a room's rows load their bodies by name) does not load them while
    // the room waits for its frame.
    Component {
        id: agentAnswerTypes

        RoomMarkdownBody {}
    }

    Binding {
        target: infoLoader.item as RoomInfoPanel
        property: "controller"
        value: page.controller
    }
    Binding {
        target: infoLoader.item as RoomInfoPanel
        property: "pageState"
        value: roomState
    }
    Binding {
        target: infoLoader.item as RoomInfoPanel
        property: "people"
        value: page.roomPeople
    }
    Binding {
        target: infoLoader.item as RoomInfoPanel
        property: "title"
        value: roomState.title
    }
    Binding {
        target: infoLoader.item as RoomInfoPanel
        property: "isGroup"
        value: page.isGroup
    }
    Connections {
        target: infoLoader.item as RoomInfoPanel

        function onCloseRequested() {
            roomState.closeInfo()
        }
    }

    RoomPageNotice {
        objectName: "room-agent-avatar-notice"
        text: roomState.memberProfile.avatarError
    }

    // Escape leaves multi-selection (the picker and the information panel take it first).
    Shortcut {
        sequence: "Escape"
        enabled: roomState.selection.active && roomState.roomPicker.current === null && !roomState.infoOpen
        onActivated: roomState.exitMultiSelection()
    }

    RoomPageNotice {
        text: roomAttachments.notice !== "" ? roomAttachments.notice : roomState.notice
        error: roomAttachments.notice !== "" ? roomAttachments.noticeError : roomState.noticeError
        // An open preview or player shows it over its veil instead.
        visible: text !== "" && !(roomState.media.noticeShownOver && text === roomState.media.notice)
    }

    // Leaving the selection hides its bar, and with it the button that may hold the keyboard.
    readonly property bool selecting: roomState.selection.active
    onSelectingChanged: if (!page.selecting) focusListLater.restart()

    // The list takes a keyboard left on nothing once what closed has gone (the next turn).
    Timer {
        id: focusListLater

        interval: 0
        onTriggered: page.focusListIfLost()
    }

    // Whether the keyboard stands on nothing a user can tell: no item, or only the page or a
    // scope around it, as Qt Quick leaves it when the control that held it hides.
    function keyboardLost(): bool {
        const holder = page.Window.activeFocusItem
        if (holder === null)
            return true
        for (let at = page; at !== null; at = at.parent) {
            if (at === holder)
                return true
        }
        return false
    }

    // The message list takes the keyboard when a change hid the control that held it; a dialog
    // still standing over the page keeps it.
    function focusListIfLost() {
        if (!page.visible || roomState.roomPicker.current !== null || roomState.infoOpen || !page.keyboardLost())
            return
        if (!messageArea.takeKeyboard())
            page.focusComposer()
    }

    // Opening a room puts the keyboard in its composer: what the user types next goes there.
    function focusComposer() {
        const field = composer.composerState.field as TextEdit
        if (page.visible && field && field.visible && field.enabled)
            field.forceActiveFocus(Qt.OtherFocusReason)
    }

    // Both wait a turn of the event loop: the composer is laid out, and the conversation is
    // turned on again once the panel has gone.
    Timer {
        id: composerFocusLater

        interval: 0
        onTriggered: page.focusComposer()
    }

    Timer {
        id: infoFocusBack

        interval: 0
        onTriggered: header.focusInfoButton()
    }

    Component.onCompleted: composerFocusLater.restart()
    Component.onDestruction: roomAttachments.dispose()
}
