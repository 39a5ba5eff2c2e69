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

    // Scrolls so that `item` (a text or link of a row that took the keyboard) stands whole in
    // the list, or its top does when it is taller than the list; the rows around it are then made.
    function showWhole(item: Item) {
        if (!item || !item.visible)
            return
        const top = item.mapToItem(contentItem, 0, 0).y - 8
        const bottom = top + item.height + 16
        const first = originY - topMargin
        const last = Math.max(first, originY + contentHeight + bottomMargin - height)
        let target = contentY
        if (top < contentY || bottom - top > height)
            target = top
        else if (bottom > contentY + height)
            target = bottom - height
        target = Math.max(first, Math.min(last, target))
        if (Math.abs(target - contentY) >= 0.5)
            contentY = target
    }

    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    // A screen's worth of rows beyond each edge is made ahead, while the window is idle.
    cacheBuffer: Math.max(0, height)
    reuseItems: false
}
