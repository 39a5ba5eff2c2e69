import QtQuick
import Vandrel

// "连接已断开，重连中…" across the page once the room's connection stayed lost for 5 s; nothing,
// taking no space, otherwise.
Rectangle {
    id: banner

    property bool connected: true
    property bool fatal: false
    readonly property bool shown: bannerState.shown

    objectName: "room-connection-banner"
    visible: bannerState.shown
    height: visible ? 34 : 0
    // The warning tint at 16 %.
    color: "#29febc2e"

    RoomConnectionBannerState {
        id: bannerState

        connected: banner.connected
        fatal: banner.fatal
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS

        RoomIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            kind: "wifiOff"
            color: "#b8860b"
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "连接已断开，重连中…（新消息可能延迟）"
            textFormat: Text.PlainText
            color: "#b8860b"
            font.pixelSize: 12 * Theme.fontScale
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
