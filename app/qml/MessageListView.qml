import QtQuick
import Vandrel

// The list of a room's messages, newest at the bottom: the model's row 0 is the newest and the
// list runs from its bottom up, so history loaded above leaves what is on screen in place and a
// new message at the bottom shows while the list stands there. Rows are built only around what
// is shown and reused as the list scrolls; each reports itself to the page state, which finds
// the rows on screen through them. The message area gives it its delegate and footer, which
// read the page state from it. The room keeps only the pages around what the list shows: as the
// list moves, the page state releases the pages far from it and asks for the newer ones a
// window short of the room's end needs. The list takes the keyboard: its arrows go through the
// messages, and Tab from it reaches the controls of the row they stand on, then leaves it.
ListView {
    id: list

    property RoomPageState pageState
    // The desktop shell's file preview, which the artifact cards of the rows open.
    property DesktopFilePreview filePreview
    // The context menu the rows open for their messages.
    property RoomMessageMenu messageMenu
    // The desktop rubber band the rows register their bubbles with; none on other layouts.
    property RoomMarquee marquee

    objectName: "room-message-list"
    model: list.pageState ? list.pageState.rows : null
    verticalLayoutDirection: ListView.BottomToTop
    topMargin: 12
    bottomMargin: 14
    clip: true
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: "消息列表"

    Component.onCompleted: if (list.pageState) list.pageState.list = list
    onPageStateChanged: if (list.pageState) list.pageState.list = list
    onContentYChanged: if (list.pageState) list.pageState.listMoved()
    onHeightChanged: if (list.pageState) list.pageState.listMoved()

    // Tab reaches the controls of the row the ring is on, and what holds the keyboard stays in
    // view.
    RoomListKeyboard {
        list: list
    }
}
