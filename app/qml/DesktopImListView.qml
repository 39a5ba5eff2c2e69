import QtQuick

// The messaging list: one DesktopImRow per row of the sidebar's model (its user gives the
// delegate), the pinned rows first in a box of their own. The rows read the selection and
// report presses through this view.
//
// For the keyboard the list is one Tab stop: only the current row (the view's currentIndex,
// which the view keeps made even while it is scrolled away) takes Tab, and Up/Down,
// PageUp/PageDown and Home/End move the real focus from row to row, each scrolled into view as
// it takes it, so a screen reader follows it and Tab goes on past the list. A row made by the
// view but lying outside it would otherwise take Tab unseen, and a list of many rooms would
// hold Tab for every row.
ListView {
    id: list

    // The row id of the room the messages pane shows; empty without one.
    property string selectedRowId
    // The pin, mute and hide actions exist: a secondary click opens the row's menu.
    property bool menuAvailable: false

    signal rowChosen(string rowId)
    // At `x`, `y` in this view; the flags are the row's as the menu opened.
    signal rowMenuRequested(string rowId, bool pinned, bool muted, real x, real y)

    // The row the keyboard stands on: made current, scrolled into view and given the focus.
    function focusRow(index) {
        if (list.count === 0)
            return
        const at = Math.max(0, Math.min(list.count - 1, index))
        list.currentIndex = at
        list.positionViewAtIndex(at, ListView.Contain)
        const row = list.currentItem as DesktopImRow
        if (row)
            row.takeKeyboard()
    }

    // Moves the keyboard from the row at `from` for a walking key; false for any other key.
    function walkFrom(from, key) {
        // A page is the rows that show at once, less the one kept for context.
        const rowHeight = list.currentItem && list.currentItem.height > 0 ? list.currentItem.height : 66
        const page = Math.max(1, Math.floor(list.height / rowHeight) - 1)
        switch (key) {
        case Qt.Key_Up:
            list.focusRow(from - 1)
            return true
        case Qt.Key_Down:
            list.focusRow(from + 1)
            return true
        case Qt.Key_PageUp:
            list.focusRow(from - page)
            return true
        case Qt.Key_PageDown:
            list.focusRow(from + page)
            return true
        case Qt.Key_Home:
            list.focusRow(0)
            return true
        case Qt.Key_End:
            list.focusRow(list.count - 1)
            return true
        }
        return false
    }

    objectName: "desktop-im-list"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // The rows take the keys themselves; a current row changed by the model (a room moving to
    // the top) must not pull the view along behind it.
    keyNavigationEnabled: false
    highlightFollowsCurrentItem: false
    Accessible.role: Accessible.List
    Accessible.name: "会话列表"
}
