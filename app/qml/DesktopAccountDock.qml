import QtQuick
import Vandrel

// The foot of the sidebar: the account button (face, name, settings icon) with the account
// menu that it opens and closes. The menu shows who is signed in and leads to the profile card,
// the archived conversations, the software update dialog and the sign-out.
Rectangle {
    id: dock

    property string displayName
    property string accountLabel
    property string avatarUrl
    // The first user-perceived character of the shown name.
    property string initial
    property int archivedCount: 0
    property bool signOutAvailable: false
    // The shell whose account dialogs the entries open; none: no profile or update entry.
    property DesktopShellState shell: null
    readonly property string shownName: dock.displayName.trim() === "" ? "未命名" : dock.displayName.trim()
    readonly property string shownAccount: dock.accountLabel.trim() === "" ? "账号未提供" : dock.accountLabel
    readonly property bool profileAvailable: shell !== null && shell.accountDialogs.profileCardAvailable
    readonly property alias menuOpen: menu.visible

    signal signOut()
    signal archivedRequested()

    objectName: "desktop-assistant-account-dock"
    height: 50 + 2 * Theme.spacingS
    color: Theme.pageBackground

    function toggleMenu() {
        if (menu.visible)
            menu.close()
        else
            menu.open()
    }

    // A soft shadow upward, over whatever scrolls under the dock's top edge.
    Rectangle {
        anchors.bottom: parent.top
        width: parent.width
        height: 10
        gradient: Gradient {
            GradientStop {
                position: 0
                color: "transparent"
            }
            GradientStop {
                position: 1
                color: "#0F000000"
            }
        }
    }

    Rectangle {
        id: button

        objectName: "desktop-assistant-profile"
        x: Theme.spacingS
        y: Theme.spacingS
        width: parent.width - 2 * Theme.spacingS
        height: 50
        radius: Theme.radiusM
        color: buttonHover.hovered || dock.menuOpen ? Theme.darkTint : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: "个人账号：" + dock.shownName
        Accessible.description: "个人账号"
        Accessible.onPressAction: dock.toggleMenu()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                dock.toggleMenu()
                event.accepted = true
            }
        }

        HoverHandler {
            id: buttonHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: dock.toggleMenu()
        }

        DesktopAccountFace {
            id: face

            objectName: "desktop-assistant-profile-face"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            name: dock.shownName
            initial: dock.initial
            avatarUrl: dock.avatarUrl
        }

        Text {
            objectName: "desktop-assistant-profile-label"
            anchors.left: face.right
            anchors.leftMargin: 10
            anchors.right: settings.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: dock.shownName
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.ignored: true
        }

        DesktopHistoryIcon {
            id: settings

            objectName: "desktop-assistant-profile-settings-icon"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            kind: "settings"
            color: Theme.textSecondary
        }
    }

    Timer {
        id: archivedLater

        interval: 0
        onTriggered: dock.archivedRequested()
    }

    DesktopAccountMenu {
        id: menu

        parent: button
        width: Math.min(320, button.width)
        x: 0
        y: -height - 8
        name: dock.shownName
        account: dock.shownAccount
        avatarUrl: dock.avatarUrl
        initial: dock.initial
        archivedCount: dock.archivedCount
        profileAvailable: dock.profileAvailable
        updateAvailable: dock.shell !== null
        signOutAvailable: dock.signOutAvailable
        onProfileChosen: dock.shell.openProfileCard()
        // After the menu has gone, so the dialog does not open under it.
        onArchivedChosen: archivedLater.start()
        onUpdateChosen: dock.shell.openSoftwareUpdateDialog()
        onSignOutChosen: dock.signOut()
    }
}
