import QtQuick
import Vandrel

// The column of message rows of a conversation view, with what every row takes from the view:
// the bubble's look, the gaps, the card delegates and the view state that retries go to.
Column {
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
}
