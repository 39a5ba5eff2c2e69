import QtQuick
import Vandrel

// The group filter's menu: the heading "分组", then "群聊" and "个人"; the active one carries a
// check mark. Choosing reports the option; the caller turns the active one back into "all".
// Each opening puts the keyboard on the active option (the first when none is active), and the
// arrow keys walk the options round, as in any menu.
FocusScope {
    id: menu

    property string groupFilter: "all"

    signal chosen(string filter)

    function step(by: int) {
        const at = directOption.activeFocus ? 1 : 0
        const next = (at + by + 2) % 2
        const option = next === 1 ? directOption : groupOption
        option.forceActiveFocus(Qt.TabFocusReason)
    }

    width: 124
    implicitWidth: 124
    implicitHeight: column.implicitHeight

    onActiveFocusChanged: {
        if (menu.activeFocus)
            (menu.groupFilter === "direct" ? directOption : groupOption).forceActiveFocus(Qt.PopupFocusReason)
    }

    Keys.onUpPressed: menu.step(-1)
    Keys.onDownPressed: menu.step(1)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            (event.key === Qt.Key_Home ? groupOption : directOption).forceActiveFocus(Qt.TabFocusReason)
            event.accepted = true
        }
    }

    Column {
        id: column

        width: parent.width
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
            id: groupOption

            objectName: "desktop-im-group-option-group"
            width: parent.width
            label: "群聊"
            checked: menu.groupFilter === "group"
            onActivated: menu.chosen("group")
        }

        DesktopImMenuItem {
            id: directOption

            objectName: "desktop-im-group-option-direct"
            width: parent.width
            label: "个人"
            checked: menu.groupFilter === "direct"
            onActivated: menu.chosen("direct")
        }
    }
}
