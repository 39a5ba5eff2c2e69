import QtQuick
import Vandrel

// The list of a conversation's rows (AssistantConversationRows: questions, and answers a row
// per block), with what every row takes from the view: the bubble's look, the gaps, the card
// delegates, the text menu and the view state that retries go to. Rows are made only for what
// is on screen and around it, so a long conversation, or a long answer, opens at once; the
// header and the footer hold what stands above and below the messages.
ListView {
    property AssistantConversationState viewState
    property bool gradientBubble: true
    property color userBubbleColor: "#FFF1F1F2"
    property real bubbleRadius: 12
    property real userBubbleTailRadius: 12
    property real messageSpacing: 24
    property real bubbleMaxWidth: 600
    property bool reducedMotion: false
    property Component artifactCardDelegate
    property Component docFileCardDelegate
    // The one text menu of the answers' blocks.
    property SelectableTextMenu textMenu
    // The width a row takes: the list's less its side insets.
    readonly property real rowWidth: Math.max(0, width - leftMargin - rightMargin)
    // What the header shows above the messages (the view's).
    property real topInset: 28
    property real bottomInset: 64
    property bool showEmptySuggestions: false
    property var prompts: []
    property bool showMoreExamples: false

    // The landing's toggle was pressed.
    signal moreExamplesToggled(bool expanded)

    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    // A screen's worth of rows beyond each edge is made ahead, while the window is idle.
    cacheBuffer: Math.max(0, height)
    reuseItems: false
}
