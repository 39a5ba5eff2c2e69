import QtQuick
import QtQuick.Window
import Vandrel

// One row of the message list: the unread divider and the time separator where they stand
// above it, then the message: mine on the trailing side (with "重发", the upload's cancel and
// the clock of a send on its way), someone else's on the leading side under their name, or the
// one-line notice of a recalled message; the agent status lines under it. Management events
// show as one centred line. Keyed "room-msg-" and its seq, "room-pending-" and its client id,
// or "management-event:" and the event id.
Item {
    id: row

    required property int index
    required property var seq
    required property var msgId
    required property var clientMsgId
    required property string rowKey
    required property string identityKey
    required property string placeholderText
    required property bool mine
    required property string rowState
    required property bool isManagementEvent
    required property bool showTimestamp
    required property bool profileOffered
    required property string timestampLabel
    required property bool showUnreadDivider
    required property bool highlighted
    required property string rowForm
    required property string bodyKind
    required property bool bubbleBare
    required property real bubbleInsetX
    required property real bubbleInsetY
    required property string bodyLabel
    required property string bodyDetail
    required property string unavailableIcon
    required property string unavailableText
    required property string senderName
    required property string avatarUrl
    required property bool agentSender
    required property bool agentText
    required property string nameLine
    required property bool retryOffered
    required property bool cancelOffered
    required property bool reEditOffered
    required property string recallText
    required property string quoteKind
    required property string quoteText
    required property string quoteKey
    required property bool quoteJumpOffered
    required property var replySeq
    required property string bundleKey
    required property var bundleLines
    required property string bundleFooter
    required property bool hasLink
    required property string linkText
    required property string linkHost
    required property var inlineRuns
    required property string shownText
    required property bool textCut
    required property bool readerOffered
    required property var agentLines
    required property var mediaBody
    required property string artifactId
    required property string managementText
    required property string managementFullText

    readonly property MessageListView view: ListView.view as MessageListView
    readonly property RoomPageState pageState: row.view ? row.view.pageState : null
    readonly property bool embedded: row.pageState !== null && row.pageState.embedded
    readonly property bool pending: row.rowState === "pending"
    readonly property string seqText: row.seq === undefined || row.seq === null ? "" : String(row.seq)
    readonly property string clientId: row.clientMsgId === undefined || row.clientMsgId === null ? "" : String(row.clientMsgId)
    readonly property RoomMultiSelection selection: row.pageState ? row.pageState.selection : null
    // While messages are being selected every row carries its mark in a 44 px column on the left.
    readonly property bool selecting: row.selection !== null && row.selection.active
    readonly property bool selectable: row.selection !== null && row.selection.revision >= 0
                                       && row.selection.isSelectable(row.seq)
    readonly property bool selected: row.selecting && row.selection.revision >= 0 && row.selection.isSelected(row.seq)
    readonly property bool invalidMarked: row.selecting && row.selection.revision >= 0
                                          && row.selection.isInvalid(row.seq)
    readonly property real selectionLead: row.selecting ? 44 : 0
    // The message as its selection mark names it: who sent it and the start of what it says.
    readonly property string selectionSummary: {
        if (row.isManagementEvent)
            return row.managementText
        // The part of the text the row shows: a long message's whole text stays out of the view.
        let says = row.shownText !== "" ? row.shownText : (row.bodyLabel !== "" ? row.bodyLabel : row.placeholderText)
        says = says.replace(/\s+/g, " ").trim()
        if (says.length > 50)
            says = says.substring(0, 50) + "…"
        const who = row.mine ? "我" : row.senderName
        return who !== "" ? who + "：" + says : says
    }
    // The room's rows stand 16 in from the list's sides.
    readonly property real lineWidth: row.width - 32 - row.selectionLead

    // What only some rows show (a management event, a recalled message, a send's controls, the
    // selection mark) is made the first time this view shows it and kept while the view is
    // reused: the views of a room's first screen are made before it draws, and these parts would
    // otherwise double what each of them makes.
    readonly property bool showsControls: row.pending || row.rowState === "failed"
    property bool eventMade: false
    property bool recalledMade: false
    property bool controlsMade: false
    property bool selectionMarkMade: false
    property bool dividerMade: false

    function makeWhatShows() {
        if (row.isManagementEvent)
            row.eventMade = true
        if (row.rowForm === "recalled")
            row.recalledMade = true
        if (row.showsControls)
            row.controlsMade = true
        if (row.selecting)
            row.selectionMarkMade = true
        if (row.showUnreadDivider)
            row.dividerMade = true
    }

    onIsManagementEventChanged: row.makeWhatShows()
    onRowFormChanged: row.makeWhatShows()
    onShowsControlsChanged: row.makeWhatShows()
    onSelectingChanged: row.makeWhatShows()
    onShowUnreadDividerChanged: row.makeWhatShows()

    // The keyboard stands on this row while the list has the focus.
    readonly property bool keyFocused: row.ListView.isCurrentItem && row.view !== null && row.view.activeFocus

    // Opens the message's context menu at `x`, `y` of the bubble.
    function openMenu(x, y) {
        if (!row.view || !row.view.messageMenu || row.isManagementEvent || row.rowForm === "recalled")
            return
        row.view.messageMenu.openFor(row.identityKey, bubble, x, y)
    }

    function openMenuFromKeyboard() {
        row.openMenu(Math.min(24, bubble.width / 2), bubble.height / 2)
    }

    function report() {
        if (row.pageState)
            row.pageState.rowViewShown(row, row.seq)
    }

    objectName: row.rowKey
    width: row.view ? row.view.width : 0
    height: column.implicitHeight

    function reportBubble() {
        const marquee = row.view ? row.view.marquee : null
        if (marquee)
            marquee.registerBubble(bubble, row.seq)
    }

    Component.onCompleted: {
        row.makeWhatShows()
        row.report()
        row.reportBubble()
    }
    onSeqChanged: {
        row.report()
        row.reportBubble()
    }
    // A pooled row is only culled by the view: left visible, the accessibility tree would go on
    // offering its last message (a send long delivered still "发送中"). Hidden, it offers nothing
    // until it shows a row again.
    ListView.onReused: {
        if (eventRow.item)
            (eventRow.item as ManagementEventRow).expanded = false
        row.visible = true
        row.report()
        row.reportBubble()
    }
    ListView.onPooled: {
        row.visible = false
        if (row.pageState)
            row.pageState.rowViewReleased(row)
    }
    Component.onDestruction: {
        if (row.pageState)
            row.pageState.rowViewReleased(row)
        if (row.view && row.view.marquee)
            row.view.marquee.releaseBubble(bubble)
    }

    // A refused message keeps an alert tint while selecting.
    Rectangle {
        objectName: row.invalidMarked && row.seqText !== "" ? "room-invalid-" + row.seqText : ""
        visible: row.invalidMarked
        x: 8
        y: column.y + message.y - 4
        width: row.width - 16
        height: message.height + 8
        radius: 12
        color: "#14ff5f57"
    }

    Item {
        x: 12
        y: column.y + (row.isManagementEvent ? eventRow.y - 12 : message.y - 6)
        width: 40
        height: 44
        visible: row.selecting

        Loader {
            id: selectionMark

            anchors.centerIn: parent
            active: row.selectionMarkMade
            sourceComponent: RoomSelectCheck {}
            onLoaded: {
                const check = selectionMark.item as RoomSelectCheck
                check.objectName = Qt.binding(() => row.seqText !== "" ? "room-select-check-" + row.seqText : "")
                check.selected = Qt.binding(() => row.selected)
                check.selectable = Qt.binding(() => row.selectable)
                check.messageSummary = Qt.binding(() => row.selectionSummary)
                check.toggleRequested.connect(() => {
                    if (row.pageState)
                        row.pageState.toggleSelected(row.seq)
                })
            }
        }
    }

    Column {
        id: column

        x: 16 + row.selectionLead
        width: row.lineWidth

        Loader {
            id: unreadDivider

            readonly property bool marqueeStartBlocker: true

            active: row.dividerMade
            visible: row.showUnreadDivider
            width: parent.width
            sourceComponent: MessageListUnreadDivider {}
            onLoaded: (unreadDivider.item as MessageListUnreadDivider).embedded = Qt.binding(() => row.embedded)
        }

        MessageListTimestamp {
            readonly property bool marqueeStartBlocker: true

            width: parent.width
            visible: row.showTimestamp
            label: row.timestampLabel
            embedded: row.embedded
        }

        Loader {
            id: eventRow

            readonly property bool marqueeStartBlocker: true

            active: row.eventMade
            visible: row.isManagementEvent
            width: parent.width
            height: visible && eventRow.item ? (eventRow.item as Item).implicitHeight : 0

            sourceComponent: ManagementEventRow {}
            onLoaded: {
                const event = eventRow.item as ManagementEventRow
                event.text = Qt.binding(() => row.managementText)
                event.fullText = Qt.binding(() => row.managementFullText)
                event.expandable = Qt.binding(() => row.managementFullText !== row.managementText)
            }
        }

        // The message with its highlight, keyed by its identity.
        Item {
            id: message

            objectName: row.identityKey
            visible: !row.isManagementEvent
            width: parent.width
            height: visible ? form.height : 0

            Rectangle {
                objectName: row.highlighted && row.seqText !== "" ? "room-highlight-" + row.seqText : ""
                visible: row.highlighted && row.seqText !== ""
                anchors.fill: parent
                anchors.margins: -4
                radius: 14
                color: "#2ffebc2e"
            }

            Rectangle {
                objectName: "room-row-focus"
                visible: row.keyFocused && !row.isManagementEvent
                anchors.fill: parent
                anchors.margins: -4
                radius: 14
                color: "transparent"
                border.width: 2
                border.color: Theme.primary
            }

            Item {
                id: form

                width: parent.width
                height: row.rowForm === "recalled" ? (recalled.item ? (recalled.item as Item).implicitHeight : 0)
                                                   : Math.max(avatar.height, bubbleColumn.implicitHeight)

                Loader {
                    id: recalled

                    active: row.recalledMade
                    visible: row.rowForm === "recalled"
                    width: parent.width

                    sourceComponent: RoomRecalledNotice {}
                    onLoaded: {
                        const notice = recalled.item as RoomRecalledNotice
                        notice.objectName = Qt.binding(() => row.seqText !== "" ? "room-recalled-" + row.seqText : "")
                        notice.label = Qt.binding(() => row.recallText)
                        notice.reEditKey = Qt.binding(() => row.seqText !== "" ? "room-re-edit-" + row.seqText : "")
                        notice.reEditOffered = Qt.binding(() => row.reEditOffered && row.pageState !== null)
                        notice.reEditRequested.connect(() => row.pageState.reEdit(row.msgId))
                    }
                }

                RoomSenderAvatar {
                    id: avatar

                    readonly property bool marqueeStartBlocker: true

                    visible: row.rowForm !== "recalled"
                    x: row.mine ? parent.width - width : 0
                    agent: row.agentSender
                    name: row.senderName
                    avatarUrl: row.avatarUrl
                    desktop: row.embedded
                    tappable: row.profileOffered && row.pageState !== null && !row.pageState.multiSelecting
                    onActivated: row.pageState.openSenderProfile(row.identityKey)
                }

                Loader {
                    id: controls

                    readonly property bool marqueeStartBlocker: true

                    active: row.controlsMade
                    visible: row.rowForm === "own"
                    anchors.right: bubbleColumn.left

                    sourceComponent: RoomSendControls {}
                    onLoaded: {
                        const sending = controls.item as RoomSendControls
                        sending.clientId = Qt.binding(() => row.clientId)
                        sending.failed = Qt.binding(() => row.rowState === "failed")
                        sending.pending = Qt.binding(() => row.pending)
                        sending.retryOffered = Qt.binding(() => row.retryOffered)
                        sending.cancelOffered = Qt.binding(() => row.cancelOffered)
                        sending.retryRequested.connect(() => row.pageState.retrySend(row.clientId))
                        sending.cancelRequested.connect(() => row.pageState.cancelUpload(row.clientId))
                    }
                }

                Column {
                    id: bubbleColumn

                    visible: row.rowForm !== "recalled"
                    x: row.mine ? parent.width - avatar.width - 4 - width : avatar.width + 4
                    width: Math.max(nameLine.visible ? nameLine.implicitWidth : 0, bubble.width)
                    spacing: 2

                    Row {
                        id: nameLine

                        visible: row.rowForm === "other" && row.nameLine !== "none"
                        spacing: 3

                        RoomIcon {
                            id: robot

                            visible: row.nameLine === "agent"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            kind: "robot"
                            color: "#c25e3f"
                        }

                        // A name from the server can be any length: it ends in "…" where the
                        // bubble's room ends, so neither it nor the column runs off the pane.
                        Text {
                            objectName: "room-sender-name"
                            width: Math.min(implicitWidth,
                                            Math.max(0, bubble.room - (robot.visible ? robot.width + nameLine.spacing : 0)))
                            text: row.nameLine === "agent" ? "Agent" : row.senderName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: row.nameLine === "agent" ? "#c25e3f" : Theme.textSecondary
                            font.pixelSize: (row.embedded ? 12 : 10.5) * Theme.fontScale
                        }
                    }

                    RoomBubble {
                        id: bubble

                        readonly property bool marqueeStartBlocker: true

                        // The room never lets a bubble run under the avatar or the row's controls.
                        readonly property real room: row.lineWidth - avatar.width - 4 - (row.mine ? controls.width : 0)

                        width: Math.min(implicitWidth, room)
                        height: implicitHeight
                        opacity: row.pending ? 0.55 : 1
                        maxWidth: Math.min(room, row.pageState
                                                 ? row.pageState.bubbleMaxWidth(row.Window.width, row.hasLink)
                                                 : 560)
                        mine: row.mine
                        desktop: row.embedded
                        agentSender: row.agentSender
                        bare: row.bubbleBare
                        insetX: row.bubbleInsetX
                        insetY: row.bubbleInsetY
                        bodyKind: row.bodyKind
                        bodyLabel: row.bodyLabel
                        bodyDetail: row.bodyDetail
                        unavailableIcon: row.unavailableIcon
                        unavailableText: row.unavailableText
                        quoteKind: row.quoteKind
                        quoteText: row.quoteText
                        quoteKey: row.quoteKey
                        quoteTappable: row.quoteJumpOffered
                        bundleKey: row.bundleKey
                        bundleLines: row.bundleLines
                        bundleFooter: row.bundleFooter
                        linkText: row.linkText
                        linkHost: row.linkHost
                        inlineRuns: row.inlineRuns
                        shownText: row.shownText
                        textCut: row.textCut
                        readerOffered: row.readerOffered
                        onReaderRequested: row.pageState.handleMessageAction(row.identityKey, "large-text-reader")
                        agentText: row.agentText
                        linksInteractive: row.pageState === null || !row.pageState.multiSelecting
                        markdownLinkFilter: (url, kind) => row.pageState !== null
                                                           && row.pageState.links.acceptsMarkdownLink(url)
                        media: row.pageState ? row.pageState.media : null
                        mediaBody: row.mediaBody
                        reducedMotion: row.pageState !== null && row.pageState.reducedMotion
                        artifactId: row.artifactId
                        filePreview: row.view ? row.view.filePreview : null
                        onQuoteTapped: row.pageState.jumpToSeq(row.replySeq)
                        bundleOpenable: row.pageState !== null && !row.pageState.multiSelecting
                        onBundleOpenRequested: row.pageState.openBundle(row.identityKey)
                        onLinkOpenRequested: row.pageState.links.openCard(row.identityKey)
                        onLinkCopyRequested: row.pageState.links.copyCard(row.identityKey)
                        onInlineLinkTapped: link => row.pageState.links.openInline(row.identityKey, link.start, link.end,
                                                                                  link.url)
                        onMarkdownLinkTapped: (url, kind) => row.pageState.links.openMarkdown(row.identityKey, url,
                                                                                             kind === "bare")

                        // A secondary click opens the message's actions at the pointer.
                        ExclusiveTapHandler {
                            objectName: "room-bubble-menu-tap"
                            acceptedButtons: Qt.RightButton
                            enabled: row.pageState !== null && !row.pageState.multiSelecting
                            onTapped: eventPoint => row.openMenu(eventPoint.position.x, eventPoint.position.y)
                        }
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: row.isManagementEvent ? 0 : (row.embedded ? 14 : 12)
        }

        // The agent lines under the message, 44 in on the avatar's side.
        Repeater {
            model: row.isManagementEvent ? [] : row.agentLines
            onItemAdded: (index, item) => {
                const line = item as RoomAgentStatusLine
                line.width = Qt.binding(() => column.width)
                line.mine = Qt.binding(() => row.mine)
                line.retryRequested.connect(invocationId => row.pageState.retryInvocation(row.msgId, invocationId))
            }

            RoomAgentStatusLine {
                required property var modelData

                line: modelData
            }
        }
    }

    // While selecting, a tap anywhere on a row toggles it; the row's own controls take nothing.
    MouseArea {
        objectName: row.seqText !== "" ? "room-select-tap-" + row.seqText : ""
        anchors.fill: parent
        visible: row.selecting
        enabled: row.selectable
        cursorShape: row.selectable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.pageState.toggleSelected(row.seq)
    }

    // What the row says to a screen reader after its sender: the text it shows, the kind of body
    // it shows otherwise, and for what has no such label (a forwarded bundle, a message that
    // cannot be shown, an empty text) the summary the room list gives it, with a bundle's count.
    readonly property string accessibleSays: {
        let says = row.bodyKind === "inlineText" || row.bodyKind === "markdown" ? row.shownText : row.bodyLabel
        if (says.trim() === "")
            says = row.bodyKind === "bundle" && row.bundleFooter !== "" ? row.placeholderText + " " + row.bundleFooter
                                                                       : row.placeholderText
        return says.trim()
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: {
        if (row.isManagementEvent)
            return row.placeholderText
        if (row.rowForm === "recalled")
            return row.recallText
        const who = row.mine ? "我" : row.senderName
        if (row.accessibleSays === "")
            return who
        return who !== "" ? who + "：" + row.accessibleSays : row.accessibleSays
    }
}
