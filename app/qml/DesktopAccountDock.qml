import QtQuick
import Vandrel

// The foot of the sidebar: who is signed in, and the way out. The account menu will open from
// here; until then its entries stand in the dock itself: the name opens the profile card (while
// the identity has messaging), the shield the software update dialog, the last button signs out.
Rectangle {
    id: dock

    property string displayName
    property string accountLabel
    property bool signOutAvailable: false
    // The shell whose account dialogs the entries open; none: no entries.
    property DesktopShellState shell: null
    readonly property bool profileAvailable: shell !== null && shell.accountDialogs.profileCardAvailable

    signal signOut()

    objectName: "desktop-assistant-account-dock"
    height: 64
    color: Theme.pageBackground

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.divider
    }

    Rectangle {
        id: avatar

        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: 16
        color: Theme.primaryTint

        Text {
            anchors.centerIn: parent
            text: dock.displayName.trim() === "" ? "未" : dock.displayName.trim().charAt(0)
            color: Theme.primaryDeep
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
        }
    }

    Column {
        id: identityBlock

        objectName: "desktop-account-profile"
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: updateButton.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        activeFocusOnTab: dock.profileAvailable

        Accessible.role: dock.profileAvailable ? Accessible.Button : Accessible.Grouping
        Accessible.name: dock.profileAvailable ? "个人资料" : "账号"
        Accessible.onPressAction: if (dock.profileAvailable) dock.shell.openProfileCard()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (dock.profileAvailable)
                    dock.shell.openProfileCard()
                event.accepted = true
            }
        }

        HoverHandler {
            enabled: dock.profileAvailable
            cursorShape: Qt.PointingHandCursor
        }

        TapHandler {
            enabled: dock.profileAvailable
            onTapped: dock.shell.openProfileCard()
        }

        Text {
            objectName: "desktop-account-name"
            width: parent.width
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: dock.displayName.trim() === "" ? "未命名" : dock.displayName.trim()
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        Text {
            objectName: "desktop-account-label"
            width: parent.width
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: dock.accountLabel.trim() === "" ? "账号未提供" : dock.accountLabel
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
            elide: Text.ElideRight
        }
    }

    Rectangle {
        id: updateButton

        objectName: "desktop-account-software-update"
        visible: dock.shell !== null
        anchors.right: signOutButton.visible ? signOutButton.left : parent.right
        anchors.rightMargin: signOutButton.visible ? 4 : 12
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 32 : 0
        height: 32
        radius: Theme.radiusS
        color: updateHover.hovered ? Theme.darkTint : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: visible

        Accessible.role: Accessible.Button
        Accessible.name: "软件更新"
        Accessible.onPressAction: dock.shell.openSoftwareUpdateDialog()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                dock.shell.openSoftwareUpdateDialog()
                event.accepted = true
            }
        }

        HoverHandler {
            id: updateHover
        }

        TapHandler {
            onTapped: dock.shell.openSoftwareUpdateDialog()
        }

        AccountIcon {
            anchors.centerIn: parent
            width: Theme.iconS
            height: Theme.iconS
            kind: "shield"
            color: Theme.textSecondary
        }
    }

    Rectangle {
        id: signOutButton

        objectName: "desktop-account-sign-out"
        visible: dock.signOutAvailable
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 32 : 0
        height: 32
        radius: Theme.radiusS
        color: signOutHover.hovered ? Theme.darkTint : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: "退出登录"
        Accessible.onPressAction: dock.signOut()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                dock.signOut()
                event.accepted = true
            }
        }

        HoverHandler {
            id: signOutHover
        }

        TapHandler {
            onTapped: dock.signOut()
        }

        LineIcon {
            anchors.centerIn: parent
            width: Theme.iconS
            height: Theme.iconS
            kind: "signOut"
            color: Theme.textSecondary
        }
    }
}
