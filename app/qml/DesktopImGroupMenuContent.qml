import QtQuick
import Vandrel

// The group filter's menu: the heading "分组", then "群聊" and "个人"; the active one carries a
// check mark. Choosing reports the option; the caller turns the active one back into "all".
Column {
    id: menu

    property string groupFilter: "all"

    signal chosen(string filter)

    width: 124
    spacing: 2

    Text {
        width: parent.width
        leftPadding: 10
        topPadding: 4
        bottomPadding: 4
        text: "分组"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    DesktopImMenuItem {
        objectName: "desktop-im-group-option-group"
        width: parent.width
        label: "群聊"
        checked: menu.groupFilter === "group"
        onActivated: menu.chosen("group")
    }

    DesktopImMenuItem {
        objectName: "desktop-im-group-option-direct"
        width: parent.width
        label: "个人"
        checked: menu.groupFilter === "direct"
        onActivated: menu.chosen("direct")
    }
}
