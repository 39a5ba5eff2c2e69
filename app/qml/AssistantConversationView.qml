import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The current conversation of one assistant controller as a scrolling list: the history's
// notice, then the skeleton while history loads, the messages, or an empty conversation's
// landing. Only the rows on screen and around them are made, so a long conversation opens at
// once. The list stays at its end while its reader is there, offers "回到底部" when new
// content arrives while they read further up, and sends suggestions, quick prompts and retries
// to the controller. It holds no conversation data: AssistantConversationState reads the
// controller at each change.
Item {
    id: view

    // The AssistantController.
    property QtObject controller
    // Suggested questions of the landing: a list of {id, name, question, tier}.
    property var prompts: []
    property bool showMoreExamples: false
    property real listLeftInset: 40
    property real listTopInset: 28
    property real listRightInset: 40
    property real listBottomInset: 64
    // A colour, or undefined for the accent gradient.
    property var userBubbleColor: "#FFF1F1F2"
    property real bubbleRadius: 12
    // A radius, or undefined for bubbleRadius.
    property var userBubbleTailRadius: 4
    property real messageSpacing: 24
    // A colour, or undefined for no fade.
    property var bottomFadeColor: "#FFFCFCFC"
    property bool centerBackToBottom: true
    property real backToBottomSize: 36
    property real backToBottomInset: 4
    property bool showEmptySuggestions: false
    property bool reducedMotion: false
    // The host's cards of a message's files: an artifact's, and an assistant document's. Each is
    // given `modelData` ({document, id, name, mime, size, messageId, index}); without a delegate
    // the file shows no card.
    property Component artifactCardDelegate
    property Component docFileCardDelegate

    // The one conversation this view shows, or empty for whichever is current (see
    // AssistantConversationState.heldConversation).
    property string heldConversation

    readonly property alias list: flick
    readonly property alias viewState: conversationState

    // The landing's toggle was pressed; `expanded` is the state it asks for.
    signal moreExamplesToggled(bool expanded)
    // Where the reader stands, told while the view shows: at the end, or `offset` pixels into
    // the row at the top of the list, `messageId` naming it (the message's id for its first
    // row, with "#" and the place for a block of a long answer or what stands under it).
    signal readerPositionChanged(bool atEnd, string messageId, real offset)

    // Runs `work` after the window's next frame, when the layout of what changed until now has
    // been drawn. A frame drawn before the call whose news comes after it does not count.
    property var frameWork: []
    function afterFrame(work) {
        view.frameWork.push({
                                "work": work,
                                "frame": conversationState.requestFrame()
                            })
    }
    function runFrameWork(frame) {
        if (view.frameWork.length === 0)
            return
        const due = view.frameWork.filter(entry => entry.frame <= frame)
        if (due.length === 0)
            return
        view.frameWork = view.frameWork.filter(entry => entry.frame > frame)
        for (let i = 0; i < due.length; ++i)
            due[i].work()
    }

    // A follow is scheduled or under way: new content meanwhile follows too, though the list
    // has not reached the end yet (an answer streaming in grows faster than one animation).
    property bool followScheduled: false
    readonly property bool following: view.followScheduled || followAnimation.running
    onFollowingChanged: {
        conversationState.setFollowing(view.following)
        // What a follow leaves to the reader (an end it could not catch) shows the button.
        if (!view.following)
            conversationState.scrolled()
    }

    function shown() {
        return view.visible && view.Window.window !== null
    }
    // The list's extent: rows not yet made count at the list's estimate, the ones near the
    // end as laid out.
    function minContentY() {
        return flick.originY - flick.topMargin
    }
    function maxContentY() {
        return Math.max(view.minContentY(), flick.originY + flick.contentHeight + flick.bottomMargin - flick.height)
    }
    function distanceToEnd() {
        return Math.max(0, view.maxContentY() - flick.contentY)
    }
    function reportMetrics() {
        conversationState.setScrollMetrics(flick.height > 0, view.distanceToEnd())
    }
    // The list's movements while a position is being put back (and, until then, as the list is
    // first laid out) are not the reader's.
    property bool restoring: true
    function reportPosition() {
        if (view.restoring || !view.shown() || flick.height <= 0 || !conversationState.hasMessages)
            return
        if (view.distanceToEnd() < 1) {
            view.readerPositionChanged(true, "", 0)
            return
        }
        const index = Math.max(0, flick.indexAt(flick.leftMargin + 1, flick.contentY + 1))
        const row = flick.itemAtIndex(index) as AssistantMessageRow
        if (row)
            view.readerPositionChanged(false, row.placeKey, flick.contentY - row.y)
    }
    // Puts the reader back where `saved` ({atEnd, messageId, offset}) says, or at the newest
    // message without it: at once where the rows are laid out, and after the next two frames,
    // when the rows made meanwhile have their heights.
    function restorePosition(saved) {
        const row = saved && saved.atEnd === false ? conversationState.messages.rows.rowOf(saved.messageId) : -1
        const place = () => {
            if (!view.shown())
                return
            if (row < 0) {
                view.jumpToBottom()
                return
            }
            flick.positionViewAtIndex(row, ListView.Beginning)
            flick.contentY = Math.min(view.maxContentY(), flick.contentY + saved.offset)
            view.reportMetrics()
            conversationState.refreshBackToBottom()
        }
        view.restoring = true
        place()
        view.afterFrame(() => {
                            place()
                            view.afterFrame(() => {
                                                place()
                                                view.restoring = false
                                            })
                        })
    }

    function scheduleFollowToBottom() {
        view.followScheduled = true
        view.afterFrame(view.followToBottom)
    }
    function followToBottom() {
        // The reader took the list in hand since the follow was asked for.
        if (!view.followScheduled)
            return
        if (!view.shown()) {
            view.followScheduled = false
            return
        }
        // Far from the end the rows between are not made and their heights only estimated: an
        // animation aimed at the estimate would end anywhere, so the list jumps to its end.
        if (view.reducedMotion || view.distanceToEnd() > 2 * flick.height) {
            view.jumpToBottom()
            view.afterFrame(() => {
                                if (view.followScheduled)
                                    view.jumpToBottom()
                                view.followScheduled = false
                            })
            return
        }
        view.animateToBottom(180, false)
        view.followScheduled = false
    }
    function animateToBottom(duration, catchUp) {
        // Held while the animation restarts, so the follow does not end in between.
        const scheduled = view.followScheduled
        view.followScheduled = true
        followAnimation.stop()
        followAnimation.catchUp = catchUp
        followAnimation.from = flick.contentY
        followAnimation.to = view.maxContentY()
        followAnimation.duration = duration
        followAnimation.start()
        view.followScheduled = scheduled
    }
    function followAnimationFinished() {
        if (!view.shown() || followAnimation.catchUp)
            return
        if (AssistantLayout.needsCatchUp(view.maxContentY() - flick.contentY))
            view.animateToBottom(120, true)
    }
    function jumpToBottom() {
        if (!view.shown())
            return
        followAnimation.stop()
        flick.positionViewAtEnd()
        conversationState.jumpedToBottom()
    }

    // Moves the conversation for a key the reader pressed in it, on its scroll bar or in the
    // composer, as chat programs do: PageUp and PageDown by a screen less two lines, Ctrl+Home
    // and Ctrl+End to its top and its end, and with `lines` Up and Down by three lines. True when
    // the key was one of them.
    function scrollByKey(key: int, modifiers: int, lines: bool): bool {
        const control = (modifiers & Qt.ControlModifier) !== 0
        const others = (modifiers & (Qt.AltModifier | Qt.MetaModifier | Qt.ShiftModifier)) !== 0
        if (others || !conversationState.hasMessages)
            return false
        const line = 20 * Theme.fontScale
        let step = 0
        if (key === Qt.Key_PageUp && !control)
            step = -Math.max(line, flick.height - 2 * line)
        else if (key === Qt.Key_PageDown && !control)
            step = Math.max(line, flick.height - 2 * line)
        else if (lines && key === Qt.Key_Up && !control)
            step = -3 * line
        else if (lines && key === Qt.Key_Down && !control)
            step = 3 * line
        else if (key === Qt.Key_Home && control) {
            view.followScheduled = false
            followAnimation.stop()
            flick.positionViewAtBeginning()
            flick.contentY = view.minContentY()
            return true
        } else if (key === Qt.Key_End && control) {
            view.followScheduled = false
            view.jumpToBottom()
            return true
        } else {
            return false
        }
        view.followScheduled = false
        followAnimation.stop()
        flick.contentY = Math.max(view.minContentY(), Math.min(view.maxContentY(), flick.contentY + step))
        return true
    }

    objectName: "assistant-conversation-view"
    clip: true
    // Keys an answer's buttons and texts leave go to the list.
    Keys.onPressed: event => {
        if (view.scrollByKey(event.key, event.modifiers, true))
            event.accepted = true
    }

    Component.onCompleted: view.afterFrame(conversationState.refreshBackToBottom)

    AssistantConversationState {
        id: conversationState

        controller: view.controller
        heldConversation: view.heldConversation
        view: view
        onFrameDone: frame => view.runFrameWork(frame)
        onFollowRequested: view.scheduleFollowToBottom()
        onRefreshRequested: view.afterFrame(conversationState.refreshBackToBottom)
    }

    Binding {
        target: conversationState.messages.rows
        property: "textScale"
        value: Theme.fontScale
    }

    SelectableTextMenu {
        id: textMenu
    }

    NumberAnimation {
        id: followAnimation

        property bool catchUp: false

        target: flick
        property: "contentY"
        easing.type: Easing.OutCubic
        onFinished: view.followAnimationFinished()
    }

    AssistantMessageList {
        id: flick

        objectName: "assistant-conversation-list"
        anchors.fill: parent

        // A Tab stop that the arrows and the page keys move; assistive technology reads how far
        // down the conversation it stands, in percent (the bar's own position has no value).
        ScrollBar.vertical: ScrollBar {
            id: scrollBar

            readonly property real minimumValue: 0
            readonly property real maximumValue: 100
            readonly property real value: scrollBar.size >= 1 ? 0 : Math.round(100 * Math.max(0, Math.min(1, scrollBar.position / (1 - scrollBar.size))))

            objectName: "assistant-conversation-scroll-bar"
            policy: ScrollBar.AsNeeded
            focusPolicy: Qt.TabFocus
            activeFocusOnTab: true
            Accessible.name: "对话滚动条"
            Keys.onPressed: event => {
                if (view.scrollByKey(event.key, event.modifiers, true))
                    event.accepted = true
            }

            FocusRing {
                shown: scrollBar.activeFocus
            }
        }
        keyNavigationEnabled: false
        leftMargin: view.listLeftInset
        rightMargin: view.listRightInset
        topInset: view.listTopInset
        bottomInset: view.listBottomInset
        // While history loads the skeleton stands alone.
        model: conversationState.showHistorySkeleton ? null : conversationState.messages.rows
        textMenu: textMenu
        viewState: conversationState
        gradientBubble: view.userBubbleColor === undefined || view.userBubbleColor === null
        userBubbleColor: flick.gradientBubble ? Theme.background : view.userBubbleColor
        bubbleRadius: view.bubbleRadius
        userBubbleTailRadius: view.userBubbleTailRadius === undefined || view.userBubbleTailRadius === null
                              ? view.bubbleRadius : view.userBubbleTailRadius
        messageSpacing: view.messageSpacing
        bubbleMaxWidth: (view.Window.window ? view.Window.window.width : view.width) * 0.78
        reducedMotion: view.reducedMotion
        artifactCardDelegate: view.artifactCardDelegate
        docFileCardDelegate: view.docFileCardDelegate
        showEmptySuggestions: view.showEmptySuggestions
        prompts: view.prompts
        showMoreExamples: view.showMoreExamples
        onMoreExamplesToggled: expanded => view.moreExamplesToggled(expanded)

        header: AssistantConversationHeader {}
        footer: AssistantConversationFooter {}
        delegate: AssistantMessageRow {}

        onContentYChanged: {
            view.reportMetrics()
            conversationState.scrolled()
            view.reportPosition()
        }
        onContentHeightChanged: view.reportMetrics()
        onOriginYChanged: view.reportMetrics()
        onHeightChanged: view.reportMetrics()
        onMovementStarted: {
            view.followScheduled = false
            followAnimation.stop()
        }
    }

    Rectangle {
        id: fade

        readonly property color fadeColor: fade.visible ? view.bottomFadeColor : "transparent"

        objectName: "assistant-conversation-bottom-fade"
        visible: view.bottomFadeColor !== undefined && view.bottomFadeColor !== null
        anchors.bottom: parent.bottom
        width: parent.width
        height: 64
        enabled: false
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Qt.rgba(fade.fadeColor.r, fade.fadeColor.g, fade.fadeColor.b, 0)
            }
            GradientStop {
                position: 0.72
                color: Qt.rgba(fade.fadeColor.r, fade.fadeColor.g, fade.fadeColor.b, 218 / 255)
            }
            GradientStop {
                position: 1
                color: fade.fadeColor
            }
        }
    }

    AssistantBackToBottomButton {
        visible: conversationState.showBackToBottom
        discSize: view.backToBottomSize
        x: view.centerBackToBottom ? (view.width - width) / 2 : view.width - 16 - width
        y: view.height - view.backToBottomInset - height
        onActivated: view.scheduleFollowToBottom()
    }
}
