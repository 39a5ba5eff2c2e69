import QtQuick

// The scrolling list of the history's rows (group labels and tiles, DesktopHistoryRow). The
// rows report presses and menu requests through it, and read which tile's menu is open.
ListView {
    id: view

    // The conversation whose tile menu shows; empty while none does.
    property string menuConversationId

    signal tileChosen(string conversationId)
    // `at` is a point in window coordinates.
    signal tileMenuRequested(string conversationId, string title, point at)

    objectName: "desktop-assistant-history-scroll"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: "历史对话"
}
