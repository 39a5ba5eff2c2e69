import QtQuick

// The messaging list: one DesktopImRow per row of the sidebar's model (its user gives the
// delegate), the pinned rows first in a box of their own. The rows read the selection and
// report presses through this view.
ListView {
    id: list

    // The row id of the room the messages pane shows; empty without one.
    property string selectedRowId
    // The pin, mute and hide actions exist: a secondary click opens the row's menu.
    property bool menuAvailable: false

    signal rowChosen(string rowId)
    // At `x`, `y` in this view; the flags are the row's as the menu opened.
    signal rowMenuRequested(string rowId, bool pinned, bool muted, real x, real y)

    objectName: "desktop-im-list"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: "会话列表"
}
