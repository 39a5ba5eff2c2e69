import QtQuick
import Vandrel

// What the profile card shows: the banner, the avatar (pressable to change it while the
// messaging session can take it), the name, the personal signature with its editor, the
// department and the account.
FocusScope {
    id: panel

    property DesktopProfileCardState cardState: null
    readonly property bool ready: cardState !== null

    signal closeRequested()

    implicitWidth: 280
    implicitHeight: body.y + body.implicitHeight + 20
    focus: true

    Accessible.role: Accessible.Dialog
    Accessible.name: "个人资料"

    // Rounded only at the top, like the card: a rounded band whose lower corners a square one
    // covers.
    Rectangle {
        objectName: "desktop-profile-card-banner"
        x: 1
        y: 1
        width: parent.width - 2
        height: 71
        radius: 17
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "#F6D9C8" }
            GradientStop { position: 1.0; color: "#E9A98A" }
        }

        Rectangle {
            y: parent.height - 20
            width: parent.width
            height: 20
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#F6D9C8" }
                GradientStop { position: 1.0; color: "#E9A98A" }
            }
        }
    }

    Item {
        id: avatarFrame

        objectName: "desktop-profile-card-avatar"
        x: 16 - 3
        y: 26 - 3
        width: 94
        height: 94

        Accessible.role: panel.ready && panel.cardState.canUploadAvatar ? Accessible.Button : Accessible.Graphic
        Accessible.name: panel.ready && panel.cardState.canUploadAvatar ? "更换头像" : "头像"
        Accessible.onPressAction: if (panel.ready) panel.cardState.pickAvatar(avatarFrame)
        activeFocusOnTab: panel.ready && panel.cardState.canUploadAvatar

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                panel.cardState.pickAvatar(avatarFrame)
                event.accepted = true
            }
        }

        Rectangle {
            // The soft shadow under the frame.
            x: 0
            y: 3
            width: parent.width
            height: parent.height
            radius: 22
            color: "#1A000000"
        }

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: "white"
            border.width: avatarFrame.activeFocus ? 2 : 0
            border.color: Theme.primary
        }

        Rectangle {
            objectName: "desktop-profile-card-face"
            x: 3
            y: 3
            width: 88
            height: 88
            radius: 19
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#D97757" }
                GradientStop { position: 1.0; color: "#C25E3F" }
            }

            Text {
                objectName: "desktop-profile-card-initial"
                anchors.centerIn: parent
                text: panel.ready ? panel.cardState.initial : "#"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 36 * Theme.fontScale
                font.weight: Font.DemiBold
            }
        }

        RoomAvatar {
            id: photo

            objectName: "desktop-profile-card-photo"
            x: 3
            y: 3
            width: 88
            height: 88
            title: panel.ready ? panel.cardState.displayName : ""
            isGroup: false
            photoUrl: panel.ready ? panel.cardState.avatarUrl : ""
            // The fallback face shows while the photo loads and when it fails.
            visible: photoUrl !== "" && shape === "photo"
        }

        Rectangle {
            objectName: "desktop-profile-card-uploading"
            anchors.fill: parent
            radius: 22
            visible: panel.ready && panel.cardState.uploading
            color: "#8C000000"

            AccountIcon {
                objectName: "account-icon"
                anchors.centerIn: parent
                width: 26
                height: 26
                kind: "spinner"
                color: "white"
                running: parent.visible
            }
        }

        Rectangle {
            objectName: "desktop-profile-card-camera"
            visible: panel.ready && panel.cardState.canUploadAvatar
            x: parent.width - 20
            y: parent.height - 20
            width: 26
            height: 26
            radius: 13
            color: "white"
            border.width: 1
            border.color: Theme.divider

            AccountIcon {
                objectName: "account-icon"
                anchors.centerIn: parent
                width: 16
                height: 16
                kind: "camera"
                color: Theme.textSecondary
            }
        }

        HoverHandler {
            enabled: panel.ready && panel.cardState.canUploadAvatar
            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            enabled: panel.ready && panel.cardState.canUploadAvatar
            onTapped: panel.cardState.pickAvatar(avatarFrame)
        }
    }

    Column {
        id: body

        x: 20
        y: avatarFrame.y + avatarFrame.height + 12
        width: parent.width - 40
        spacing: 8

        Text {
            objectName: "desktop-profile-card-name"
            width: parent.width
            text: panel.ready ? panel.cardState.displayName : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 20 * Theme.fontScale
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        DesktopProfileSignature {
            width: parent.width
            visible: panel.ready && panel.cardState.signatureSectionVisible
            cardState: panel.cardState
        }

        Text {
            objectName: "desktop-profile-card-dep"
            width: parent.width
            visible: text !== ""
            text: panel.ready ? panel.cardState.department : ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "desktop-profile-card-account"
            width: parent.width
            text: panel.ready ? panel.cardState.accountLabel : ""
            textFormat: Text.PlainText
            color: Theme.hintText
            font.family: Theme.monoFamily
            font.pixelSize: 12 * Theme.fontScale
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
