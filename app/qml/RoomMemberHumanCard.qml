import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The profile card of a person: a cover band with the close button, the avatar in a white frame
// over the band's lower edge, the name with the role badge, the personal signature, the details
// (department, staff number), "发消息" and the group management actions the caller allows.
Item {
    id: card

    property RoomMemberProfileCard profile: null
    property bool reducedMotion: false

    readonly property bool ready: card.profile !== null
    readonly property bool desktop: card.ready && card.profile.desktop

    implicitHeight: body.y + body.implicitHeight + Theme.spacingL
    Accessible.role: Accessible.Grouping
    // The card names whose it is, and the role they hold in the room.
    Accessible.name: !card.ready ? "成员个人资料"
                                 : "成员个人资料：" + card.profile.displayName
                                   + (card.profile.roleLabel !== "" ? "，" + card.profile.roleLabel : "")

    // Painted rather than a Rectangle's gradient, which the software renderer draws in visible
    // bands; only the card's top corners are rounded.
    Canvas {
        id: cover

        objectName: "room-member-profile-cover"
        width: card.width
        height: card.desktop ? 88 : 84
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const fill = ctx.createLinearGradient(0, 0, cover.width, 0)
            fill.addColorStop(0, "#f6d9cc")
            fill.addColorStop(1, "#e9ddf4")
            ctx.fillStyle = fill
            ctx.beginPath()
            // Taller than the band: its lower rounded corners fall outside and the foot is square.
            ctx.roundedRect(0, 0, cover.width, cover.height + 18, 18, 18)
            ctx.fill()
        }

        PressSurface {
            objectName: "room-member-profile-close"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingS
            width: 32
            height: 32
            radius: 16
            color: closeHover.hovered ? "#33ffffff" : "transparent"
            Accessible.name: "关闭成员资料"
            ToolTip.visible: closeHover.hovered
            ToolTip.delay: 600
            ToolTip.text: "关闭成员资料"
            onActivated: if (card.ready) card.profile.dismiss()

            HoverHandler {
                id: closeHover
            }

            PersonPickerIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                kind: "close"
                color: Theme.textPrimary
            }
        }
    }

    Rectangle {
        id: frame

        objectName: "room-member-profile-avatar-frame"
        x: 20
        y: (card.desktop ? 88 : 84) - 37
        width: 74
        height: 74
        // Follows the rounded square of a person's avatar, 3 px outside it.
        radius: 22
        color: "#ffffff"

        RoomAvatar {
            anchors.centerIn: parent
            width: 68
            height: 68
            title: card.ready ? card.profile.displayName : ""
            isGroup: false
            photoUrl: card.ready ? card.profile.avatarUrl : ""
        }

        RoomProfileAvatarPreview {
            anchors.centerIn: parent
            width: 68
            height: 68
            visible: card.ready && card.profile.previewPhase === "ready"
            url: card.ready ? card.profile.previewUrl : ""
        }
    }

    Column {
        id: body

        x: 20
        y: frame.y + frame.height + Theme.spacingM
        width: card.width - 40
        spacing: Theme.spacingM

        Flow {
            width: parent.width
            spacing: Theme.spacingS

            Text {
                objectName: "room-member-profile-name"
                width: Math.min(implicitWidth, parent.width)
                text: card.ready ? card.profile.displayName : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.pixelSize: 20 * Theme.fontScale
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Rectangle {
                objectName: "room-member-profile-role-badge"
                visible: card.ready && card.profile.roleLabel !== ""
                width: roleText.implicitWidth + 12
                height: roleText.implicitHeight + 4
                radius: 4
                color: Theme.primaryTint
                Accessible.role: Accessible.StaticText
                Accessible.name: "群身份：" + roleText.text

                Text {
                    id: roleText

                    Accessible.ignored: true

                    anchors.centerIn: parent
                    text: card.ready ? card.profile.roleLabel : ""
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 12 * Theme.fontScale
                }
            }
        }

        Text {
            objectName: "room-member-profile-signature"
            width: parent.width
            visible: text !== ""
            text: card.ready ? card.profile.signature : ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: "个性签名：" + text
            ToolTip.visible: card.desktop && signatureHover.hovered
            ToolTip.delay: 600
            ToolTip.text: text

            HoverHandler {
                id: signatureHover
            }
        }

        Rectangle {
            objectName: "room-member-profile-details"
            width: parent.width
            height: details.implicitHeight + 2 * Theme.spacingM
            radius: Theme.radiusM
            color: Theme.pageBackground

            Column {
                id: details

                x: Theme.spacingM
                y: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM
                spacing: Theme.spacingS

                Row {
                    objectName: "room-member-profile-department-loading"
                    visible: card.ready && card.profile.directoryLoading
                    spacing: Theme.spacingM
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "部门加载中"

                    Text {
                        width: 64
                        text: "部门"
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: 13 * Theme.fontScale
                    }

                    RoomDepartmentSkeleton {
                        anchors.verticalCenter: parent.verticalCenter
                        reducedMotion: card.reducedMotion
                    }
                }

                RoomProfileDetailItem {
                    objectName: "room-member-profile-department"
                    width: parent.width
                    visible: card.ready && !card.profile.directoryLoading && card.profile.department !== ""
                    label: "部门"
                    value: card.ready ? card.profile.department : ""
                }

                RoomProfileDetailItem {
                    objectName: "room-member-profile-staff-id"
                    width: parent.width
                    label: "员工编号"
                    value: card.ready ? card.profile.staffId : ""
                }
            }
        }

        RoomProfileButton {
            objectName: "room-member-profile-message"
            width: parent.width
            visible: card.ready && card.profile.canMessage
            text: "发消息"
            icon: "chat"
            onActivated: card.profile.chooseAction("message")
        }

        Column {
            objectName: "room-member-profile-management"
            width: parent.width
            visible: card.ready && (card.profile.canPromote || card.profile.canDemote || card.profile.canRemove)
            spacing: 2

            Text {
                text: "群管理"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 12 * Theme.fontScale
                bottomPadding: 4
            }

            RoomProfileButton {
                objectName: card.ready ? "room-member-action:" + card.profile.principal + ":promote" : ""
                width: parent.width
                visible: card.ready && card.profile.canPromote
                look: "text"
                text: "设为群管理员"
                textColor: Theme.textPrimary
                onActivated: card.profile.chooseAction("promote")
            }

            RoomProfileButton {
                objectName: card.ready ? "room-member-action:" + card.profile.principal + ":demote" : ""
                width: parent.width
                visible: card.ready && card.profile.canDemote
                look: "text"
                text: "取消群管理员"
                textColor: Theme.textPrimary
                onActivated: card.profile.chooseAction("demote")
            }

            RoomProfileButton {
                objectName: card.ready ? "room-member-action:" + card.profile.principal + ":remove" : ""
                width: parent.width
                visible: card.ready && card.profile.canRemove
                look: "text"
                text: "移出群聊"
                textColor: Theme.error
                onActivated: card.profile.chooseAction("remove")
            }
        }
    }
}
