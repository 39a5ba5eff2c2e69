import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The profile card of an agent: the header "机器人资料" with its close button, the agent's
// avatar, name and badge, the direct chat when the agent may be messaged, and the avatar's
// change and reset in this room when the caller allows them.
Item {
    id: card

    property RoomMemberProfileCard profile: null

    readonly property bool ready: card.profile !== null
    readonly property bool directShown: card.ready && card.profile.eligibility === "eligible"

    implicitHeight: body.y + body.implicitHeight + Theme.spacingL
    Accessible.role: Accessible.Grouping
    Accessible.name: "机器人资料"

    Item {
        id: header

        width: card.width
        height: 52

        Text {
            anchors.centerIn: parent
            text: "机器人资料"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 16 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        PressSurface {
            objectName: "room-member-profile-close"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 16
            color: closeHover.hovered ? Theme.hoverFill : "transparent"
            Accessible.name: "关闭"
            ToolTip.visible: closeHover.hovered
            ToolTip.delay: 600
            ToolTip.text: "关闭"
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

    Column {
        id: body

        x: 20
        y: header.height + Theme.spacingS
        width: card.width - 40
        spacing: Theme.spacingM

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 68
            height: 68

            AgentAvatar {
                objectName: "room-agent-profile-avatar"
                anchors.fill: parent
                kind: "claude"
                avatarUrl: card.ready ? card.profile.avatarUrl : ""
            }

            RoomProfileAvatarPreview {
                anchors.fill: parent
                visible: card.ready && card.profile.previewPhase === "ready"
                url: card.ready ? card.profile.previewUrl : ""
            }
        }

        Text {
            objectName: "room-member-profile-name"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.ready ? card.profile.displayName : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 18 * Theme.fontScale
            font.weight: Font.DemiBold
        }

        Rectangle {
            objectName: "room-agent-profile-badge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: badgeText.implicitWidth + 16
            height: badgeText.implicitHeight + 6
            radius: height / 2
            color: Theme.primaryTint

            Text {
                id: badgeText

                anchors.centerIn: parent
                text: "✦  智能机器人"
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 12 * Theme.fontScale
            }
        }

        Item {
            width: 1
            height: Theme.spacingXs
        }

        RoomProfileButton {
            objectName: "room-agent-profile-message"
            width: parent.width
            visible: card.directShown
            enabled: card.ready && !card.profile.preparingDirect
            busy: card.ready && card.profile.preparingDirect
            icon: "chat"
            text: card.ready && card.profile.preparingDirect ? "正在发起…"
                                                            : (card.ready && card.profile.directFailed ? "重试" : "发消息")
            onActivated: card.profile.prepareAgentDirect()
        }

        Text {
            objectName: "room-agent-profile-direct-failed"
            width: parent.width
            visible: card.directShown && card.profile.directFailed
            horizontalAlignment: Text.AlignHCenter
            text: "发起会话失败，请重试"
            textFormat: Text.PlainText
            color: Theme.error
            font.pixelSize: 13 * Theme.fontScale
        }

        RoomProfileButton {
            objectName: "room-agent-profile-change-avatar"
            width: parent.width
            visible: card.ready && card.profile.canManageAgentAvatar
            look: card.directShown ? "outlined" : "filled"
            text: "更换头像"
            onActivated: card.profile.changeAgentAvatar()
        }

        RoomProfileButton {
            objectName: "room-agent-profile-restore-avatar"
            width: parent.width
            visible: card.ready && card.profile.canManageAgentAvatar && card.profile.agentAvatarCustomized
            look: "text"
            text: "恢复默认头像"
            onActivated: card.profile.restoreAgentAvatar()
        }
    }
}
