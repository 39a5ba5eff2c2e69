import QtQuick
import Vandrel

// The items of a row's menu: "置顶会话" or "取消置顶", "消息免打扰" or "取消免打扰", and
// "不显示", by the row's flags as the menu opened.
Column {
    id: menu

    property bool pinned: false
    property bool muted: false

    // "pin", "mute" or "hide".
    signal chosen(string item)

    width: 146
    spacing: 0

    DesktopImMenuItem {
        objectName: "desktop-im-menu-pin"
        width: parent.width
        icon: menu.pinned ? "unpin" : "pin"
        label: menu.pinned ? "取消置顶" : "置顶会话"
        onActivated: menu.chosen("pin")
    }

    DesktopImMenuItem {
        objectName: "desktop-im-menu-mute"
        width: parent.width
        icon: menu.muted ? "bell" : "bellOff"
        label: menu.muted ? "取消免打扰" : "消息免打扰"
        onActivated: menu.chosen("mute")
    }

    DesktopImMenuItem {
        objectName: "desktop-im-menu-hide"
        width: parent.width
        icon: "hide"
        label: "不显示"
        onActivated: menu.chosen("hide")
    }
}
