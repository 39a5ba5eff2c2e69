import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The line above the messaging list: "搜索结果" while the search is open, else "最近消息", and at
// its right end the toolbar row: the unread toggle and the group filter with its menu. What is
// chosen goes back out; the filters and the menu's open state are the shell's.
Item {
    id: line

    property bool searchOpen: false
    // "all" or "unread"; "all", "group" or "direct".
    property string readFilter: "all"
    property string groupFilter: "all"
    property bool groupMenuOpen: false

    signal readFilterChosen(string filter)
    signal groupFilterChosen(string filter)
    signal groupMenuToggled(bool open)
    // Escape while the group menu has the keyboard: the shell's, one layer of the search at a
    // time (the window's own Escape stops at a modal menu).
    signal escapePressed()

    implicitHeight: 32

    // The menu follows the shell's flag; a press outside closes it and reports that.
    onGroupMenuOpenChanged: groupMenu.visible = line.groupMenuOpen
    Component.onCompleted: groupMenu.visible = line.groupMenuOpen

    Text {
        objectName: "desktop-im-section-label"
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: line.searchOpen ? "搜索结果" : "最近消息"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        font.weight: Font.Medium
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Row {
        objectName: "desktop-im-toolbar"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Rectangle {
            id: unread

            readonly property bool on: line.readFilter === "unread"

            objectName: "desktop-im-read-unread"
            anchors.verticalCenter: parent.verticalCenter
            width: unreadText.implicitWidth + 16
            height: 24
            radius: 12
            color: unread.on ? Theme.primaryTint : (unreadHover.hovered ? Theme.darkTint : "transparent")
            border.width: activeFocus ? 2 : (unread.on ? 1 : 0)
            border.color: activeFocus ? Theme.primary : Qt.rgba(0.85, 0.47, 0.34, 0.45)
            activeFocusOnTab: true

            Accessible.role: Accessible.CheckBox
            Accessible.name: "只看未读"
            Accessible.checkable: true
            Accessible.checked: unread.on
            Accessible.onPressAction: line.readFilterChosen(unread.on ? "all" : "unread")
            Accessible.onToggleAction: line.readFilterChosen(unread.on ? "all" : "unread")

            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    line.readFilterChosen(unread.on ? "all" : "unread")
                    event.accepted = true
                }
            }

            HoverHandler {
                id: unreadHover

                cursorShape: Qt.PointingHandCursor
            }

            ExclusiveTapHandler {
                onTapped: line.readFilterChosen(unread.on ? "all" : "unread")
            }

            Text {
                id: unreadText

                anchors.centerIn: parent
                text: "未读"
                textFormat: Text.PlainText
                color: unread.on ? Theme.primary : Theme.textSecondary
                font.pixelSize: 12 * Theme.fontScale
                font.weight: unread.on ? Font.DemiBold : Font.Normal
                Accessible.ignored: true
            }
        }

        Rectangle {
            id: group

            objectName: "desktop-im-group-entry"
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 24
            radius: 12
            color: line.groupFilter !== "all" ? Theme.primaryTint
                                              : (groupHover.hovered || line.groupMenuOpen ? Theme.darkTint : "transparent")
            border.width: activeFocus ? 2 : 0
            border.color: Theme.primary
            activeFocusOnTab: true

            Accessible.role: Accessible.ButtonMenu
            Accessible.name: "选择会话分组"
            Accessible.description: line.groupFilter === "group" ? "群聊" : (line.groupFilter === "direct" ? "个人" : "全部")
            Accessible.onPressAction: line.groupMenuToggled(!line.groupMenuOpen)

            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
                        || event.key === Qt.Key_Down) {
                    line.groupMenuToggled(!line.groupMenuOpen)
                    event.accepted = true
                }
            }

            HoverHandler {
                id: groupHover

                cursorShape: Qt.PointingHandCursor
            }

            ExclusiveTapHandler {
                onTapped: line.groupMenuToggled(!line.groupMenuOpen)
            }

            DesktopImIcon {
                visible: line.groupFilter === "all"
                anchors.centerIn: parent
                width: 16
                height: 16
                kind: "filter"
                color: Theme.textSecondary
            }

            Text {
                visible: line.groupFilter !== "all"
                anchors.centerIn: parent
                text: line.groupFilter === "group" ? "群聊" : "个人"
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 12 * Theme.fontScale
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }

            ModalLayer {
                id: groupMenu

                objectName: "desktop-im-group-menu"
                x: group.width - width
                y: group.height + 4
                padding: 4
                // Escape is the shell's: it removes one layer of the search at a time, the
                // search's text before this menu.
                closePolicy: Popup.CloseOnPressOutside
                onClosed: if (line.groupMenuOpen) line.groupMenuToggled(false)

                background: Rectangle {
                    implicitWidth: 132
                    radius: Theme.radiusM
                    color: Theme.background
                    border.width: 1
                    border.color: Theme.outline
                }

                contentItem: DesktopImGroupMenuContent {
                    groupFilter: line.groupFilter
                    focus: true
                    Keys.onEscapePressed: line.escapePressed()
                    onChosen: filter => line.groupFilterChosen(filter === line.groupFilter ? "all" : filter)
                }
            }
        }
    }
}
