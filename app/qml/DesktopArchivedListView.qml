import QtQuick

// The archived-conversations dialog's list of rows (DesktopArchivedRow), which report "恢复"
// through it. It scrolls only when its rows are taller than the dialog's frame.
ListView {
    signal restoreRequested(string conversationId)

    objectName: "desktop-assistant-archived-list"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: "已归档会话"
}
