import QtQuick
import Vandrel

// The current conversation of one assistant controller as a scrolling column: the history's
// notice, then the skeleton while history loads, the messages, or an empty conversation's
// landing. The list stays at its end while its reader is there, offers "回到底部" when new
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

    readonly property alias list: flick
    readonly property alias viewState: conversationState

    // The landing's toggle was pressed; `expanded` is the state it asks for.
    signal moreExamplesToggled(bool expanded)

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
    function maxContentY() {
        return Math.max(0, flick.contentHeight - flick.height)
    }
    function distanceToEnd() {
        return Math.max(0, view.maxContentY() - flick.contentY)
    }
    function reportMetrics() {
        conversationState.setScrollMetrics(flick.height > 0, view.distanceToEnd())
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
        if (view.reducedMotion) {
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
        flick.contentY = view.maxContentY()
        conversationState.jumpedToBottom()
    }

    objectName: "assistant-conversation-view"
    clip: true

    Component.onCompleted: view.afterFrame(conversationState.refreshBackToBottom)

    AssistantConversationState {
        id: conversationState

        controller: view.controller
        view: view
        onFrameDone: frame => view.runFrameWork(frame)
        onFollowRequested: view.scheduleFollowToBottom()
        onRefreshRequested: view.afterFrame(conversationState.refreshBackToBottom)
    }

    NumberAnimation {
        id: followAnimation

        property bool catchUp: false

        target: flick
        property: "contentY"
        easing.type: Easing.OutCubic
        onFinished: view.followAnimationFinished()
    }

    Flickable {
        id: flick

        objectName: "assistant-conversation-list"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + view.listTopInset + view.listBottomInset
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick

        onContentYChanged: {
            view.reportMetrics()
            conversationState.scrolled()
        }
        onContentHeightChanged: view.reportMetrics()
        onHeightChanged: view.reportMetrics()
        onMovementStarted: {
            view.followScheduled = false
            followAnimation.stop()
        }

        Column {
            id: column

            x: view.listLeftInset
            y: view.listTopInset
            width: Math.max(0, flick.width - view.listLeftInset - view.listRightInset)

            AssistantPersistenceNotice {
                visible: conversationState.persistenceNotice.length > 0
                width: column.width
                text: conversationState.persistenceNotice
            }

            Item {
                visible: conversationState.persistenceNotice.length > 0
                width: 1
                height: 16
            }

            AssistantHistorySkeleton {
                visible: conversationState.showHistorySkeleton
                width: column.width
                height: implicitHeight
            }

            AssistantMessageColumn {
                id: messages

                objectName: "assistant-message-column"
                visible: !conversationState.showHistorySkeleton && conversationState.hasMessages
                width: column.width
                viewState: conversationState
                gradientBubble: view.userBubbleColor === undefined || view.userBubbleColor === null
                userBubbleColor: messages.gradientBubble ? Theme.background : view.userBubbleColor
                bubbleRadius: view.bubbleRadius
                userBubbleTailRadius: view.userBubbleTailRadius === undefined || view.userBubbleTailRadius === null
                                      ? view.bubbleRadius : view.userBubbleTailRadius
                messageSpacing: view.messageSpacing
                bubbleMaxWidth: (view.Window.window ? view.Window.window.width : view.width) * 0.78
                reducedMotion: view.reducedMotion
                artifactCardDelegate: view.artifactCardDelegate
                docFileCardDelegate: view.docFileCardDelegate

                Repeater {
                    model: conversationState.messages

                    AssistantMessageRow {}
                }
            }

            AssistantEmptyState {
                visible: !conversationState.showHistorySkeleton && !conversationState.hasMessages
                         && view.showEmptySuggestions
                width: column.width
                prompts: view.prompts
                showMore: view.showMoreExamples
                cardsEnabled: !conversationState.sendingDisabled
                onShowMoreToggled: expanded => view.moreExamplesToggled(expanded)
                onPromptSelected: prompt => conversationState.sendPrompt(prompt.id, prompt.question)
            }

            AssistantConversationEmptyState {
                visible: !conversationState.showHistorySkeleton && !conversationState.hasMessages
                         && !view.showEmptySuggestions
                width: column.width
            }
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
