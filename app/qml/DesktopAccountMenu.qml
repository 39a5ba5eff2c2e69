import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The account menu over the account button: who is signed in (pressable to the profile card
// when there is one), then "已归档" with the number of archived conversations, "软件更新" and,
// when the home page can sign out, "退出登录". Choosing any entry closes the menu. Up and Down
// move between the entries.
ModalLayer {
    id: menu

    property string name
    property string account
    property string avatarUrl
    property string initial
    property int archivedCount: 0
    property bool profileAvailable: false
    property bool updateAvailable: true
    property bool signOutAvailable: false

    signal profileChosen()
    signal archivedChosen()
    signal updateChosen()
    signal signOutChosen()

    objectName: "desktop-assistant-account-menu"
    padding: 8
    // A press anywhere outside closes it, the account button's included, and goes no further.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: (info.pressable ? info : archived).forceActiveFocus()

    background: Item {
        GlassShadow {
            x: -extent
            y: -extent
            width: parent.width + 2 * extent
            height: parent.height + 2 * extent
            color: "#14000000"
            blurRadius: 14
            offsetY: 4
            radius: 14
        }

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.background
            border.width: 1
            border.color: Theme.divider
        }
    }

    Column {
        width: menu.availableWidth
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "个人账号"

        Rectangle {
            id: info

            readonly property bool pressable: menu.profileAvailable

            objectName: "desktop-assistant-account-info-block"
            width: parent.width
            height: Math.max(44, infoColumn.implicitHeight + 16)
            radius: 10
            color: info.pressable && (infoHover.hovered || info.activeFocus) ? Theme.hoverFill : "transparent"
            activeFocusOnTab: info.pressable
            KeyNavigation.down: archived

            Accessible.role: info.pressable ? Accessible.MenuItem : Accessible.Grouping
            Accessible.name: info.pressable ? "查看个人资料" : "个人信息"
            Accessible.onPressAction: if (info.pressable) info.choose()

            function choose() {
                menu.close()
                menu.profileChosen()
            }

            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    if (info.pressable)
                        info.choose()
                    event.accepted = true
                }
            }

            // The key of the block while it leads to the profile card.
            Item {
                objectName: info.pressable ? "desktop-assistant-profile-card-entry" : "desktop-assistant-profile-card-entry-off"
                anchors.fill: parent
            }

            HoverHandler {
                id: infoHover

                enabled: info.pressable
                cursorShape: Qt.PointingHandCursor
            }

            ExclusiveTapHandler {
                enabled: info.pressable
                onTapped: info.choose()
            }

            DesktopAccountFace {
                id: headerFace

                objectName: "desktop-assistant-menu-face"
                visible: menu.avatarUrl.trim() !== ""
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: visible ? 36 : 0
                height: 36
                name: menu.name
                initial: menu.initial
                avatarUrl: menu.avatarUrl
            }

            Column {
                id: infoColumn

                anchors.left: headerFace.visible ? headerFace.right : parent.left
                anchors.leftMargin: 10
                anchors.right: chevron.visible ? chevron.left : parent.right
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    objectName: "desktop-assistant-profile-name"
                    width: parent.width
                    text: "姓名：" + menu.name
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "desktop-assistant-profile-account"
                    width: parent.width
                    text: "账号：" + menu.account
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13 * Theme.fontScale
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            LineIcon {
                id: chevron

                objectName: "desktop-assistant-profile-chevron"
                visible: info.pressable
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                kind: "chevronRight"
                color: Theme.textSecondary
            }
        }

        Rectangle {
            objectName: "desktop-assistant-account-info-divider"
            x: 8
            width: parent.width - 16
            height: 9
            color: "transparent"

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }

        DesktopAccountMenuEntry {
            id: archived

            objectName: "desktop-assistant-archived-toggle"
            width: parent.width
            icon: "archive"
            label: "已归档"
            count: menu.archivedCount
            KeyNavigation.up: info.pressable ? info : null
            KeyNavigation.down: update.visible ? update : (logout.visible ? logout : null)
            onChosen: {
                menu.close()
                menu.archivedChosen()
            }
        }

        DesktopAccountMenuEntry {
            id: update

            objectName: "desktop-assistant-software-update"
            visible: menu.updateAvailable
            width: parent.width
            icon: "update"
            label: "软件更新"
            KeyNavigation.up: archived
            KeyNavigation.down: logout.visible ? logout : null
            onChosen: {
                menu.close()
                menu.updateChosen()
            }
        }

        Rectangle {
            objectName: "desktop-assistant-account-action-divider"
            visible: menu.signOutAvailable
            x: 8
            width: parent.width - 16
            height: 9
            color: "transparent"

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }

        DesktopAccountMenuEntry {
            id: logout

            objectName: "desktop-assistant-logout"
            visible: menu.signOutAvailable
            width: parent.width
            lineIcon: "signOut"
            label: "退出登录"
            KeyNavigation.up: update.visible ? update : archived
            onChosen: {
                menu.close()
                menu.signOutChosen()
            }
        }
    }
}
