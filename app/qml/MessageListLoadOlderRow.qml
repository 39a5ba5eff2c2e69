import QtQuick
import Vandrel

// Above the oldest message while older history exists: "加载更早的消息" to tap, or the grey
// "载入更早的消息…" while a page loads. Centred, 12 px above the next row.
Item {
    id: older

    readonly property MessageListView view: ListView.view as MessageListView
    readonly property bool shown: older.view !== null && older.view.pageState !== null
                                  && !older.view.pageState.historyExhausted
    readonly property bool loading: older.shown && older.view.pageState.loadingOlder

    width: older.view ? older.view.width : 0
    height: older.shown ? 32 + 12 : 0
    visible: older.shown

    Text {
        objectName: "room-loading-older"
        visible: older.loading
        anchors.horizontalCenter: parent.horizontalCenter
        y: (32 - height) / 2
        text: "载入更早的消息…"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    PressSurface {
        objectName: "room-load-older"
        visible: !older.loading
        anchors.horizontalCenter: parent.horizontalCenter
        width: label.implicitWidth + 2 * Theme.spacingL
        height: 32
        radius: 16
        color: hover.hovered ? Theme.hoverFill : Theme.surface
        Accessible.name: "加载更早的消息"
        onActivated: older.view.pageState.loadOlder()

        HoverHandler {
            id: hover

            cursorShape: Qt.PointingHandCursor
        }

        Text {
            id: label

            anchors.centerIn: parent
            text: "加载更早的消息"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 12 * Theme.fontScale
        }
    }
}
