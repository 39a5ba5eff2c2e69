import QtQuick
import Vandrel

// The card of the agent avatar reset's confirmation.
Rectangle {
    id: card

    property RoomMemberProfilePresenter presenter: null

    objectName: "room-agent-restore-confirm-card"
    implicitHeight: column.implicitHeight + 2 * Theme.spacingXl
    radius: 18
    color: "#ffffff"

    Keys.onReturnPressed: if (card.presenter) card.presenter.answerRestore(false)
    Keys.onEnterPressed: if (card.presenter) card.presenter.answerRestore(false)

    Column {
        id: column

        x: Theme.spacingXl
        y: Theme.spacingXl
        width: card.width - 2 * Theme.spacingXl
        spacing: Theme.spacingL

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "是否重置为默认头像？"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            font.pixelSize: 16 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        AgentAvatar {
            objectName: "room-agent-restore-default-avatar-preview"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 92
            height: 92
            kind: "claude"
            avatarUrl: ""
            Accessible.name: "默认头像预览"
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingM

            RoomPickerButton {
                objectName: "room-agent-restore-cancel-action"
                text: "取消"
                onActivated: if (card.presenter) card.presenter.answerRestore(false)
            }

            RoomPickerButton {
                objectName: "room-agent-restore-confirm-action"
                filled: true
                text: "确认重置"
                onActivated: if (card.presenter) card.presenter.answerRestore(true)
            }
        }
    }
}
