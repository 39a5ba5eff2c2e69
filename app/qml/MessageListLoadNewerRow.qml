import QtQuick
import Vandrel

// Under the newest message held once the room released its newest pages (the reader went far
// back): the grey "载入更新的消息…" while the next page comes as the list nears it. Centred,
// 12 px below the row above it.
Item {
    id: newer

    readonly property MessageListView view: ListView.view as MessageListView
    readonly property bool shown: newer.view !== null && newer.view.pageState !== null
                                  && newer.view.pageState.newestReleased

    width: newer.view ? newer.view.width : 0
    height: newer.shown ? 12 + 32 : 0
    visible: newer.shown

    Text {
        objectName: "room-loading-newer"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12 + (32 - height) / 2
        text: "载入更新的消息…"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
