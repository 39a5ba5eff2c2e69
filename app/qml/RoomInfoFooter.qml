import QtQuick
import Vandrel

// Below the member card: its rounded lower edge, the status lines of the last management
// command, the settings card, the danger action and 24 px of space.
Column {
    id: foot

    readonly property RoomInfoGrid body: GridView.view as RoomInfoGrid
    readonly property RoomInfoState info: foot.body ? foot.body.info : null
    width: foot.body ? foot.body.cardWidth : 0
    spacing: Theme.spacingM

    // The card's lower cap.
    Item {
        visible: !(foot.info && foot.info.membersPending)
        width: parent.width
        height: 12
        clip: true

        Rectangle {
            y: -12
            width: parent.width
            height: 24
            radius: Theme.radiusL
            color: Theme.background
        }
    }

    Repeater {
        model: foot.info ? foot.info.statusLines : []

        delegate: Rectangle {
            id: line

            required property var modelData

            objectName: line.modelData.key
            width: parent.width
            height: line.modelData.batch ? batchColumn.height + 16 : lineText.implicitHeight + 16
            radius: Theme.radiusM
            color: line.modelData.failure ? Theme.errorTint : Theme.primaryTint

            Text {
                id: lineText

                visible: !line.modelData.batch
                x: Theme.spacingM
                y: 8
                width: parent.width - 2 * Theme.spacingM
                text: line.modelData.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: line.modelData.failure ? Theme.error : Theme.primary
                font.pixelSize: 13 * Theme.fontScale
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Column {
                id: batchColumn

                visible: line.modelData.batch
                x: Theme.spacingM
                y: 8
                width: parent.width - 2 * Theme.spacingM
                spacing: 4

                Repeater {
                    model: line.modelData.batch ? line.modelData.rows : []

                    delegate: Item {
                        id: failure

                        required property var modelData

                        width: parent ? parent.width : 0
                        height: Math.max(failName.implicitHeight, failMessage.implicitHeight)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: failure.modelData.name + "：" + failure.modelData.message

                        Text {
                            id: failName

                            width: parent.width * 0.4
                            text: failure.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.pixelSize: 13 * Theme.fontScale
                        }

                        Text {
                            id: failMessage

                            anchors.right: parent.right
                            width: parent.width * 0.58
                            horizontalAlignment: Text.AlignRight
                            text: failure.modelData.message
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.error
                            font.pixelSize: 13 * Theme.fontScale
                        }
                    }
                }
            }
        }
    }

    // The settings card.
    Rectangle {
        visible: foot.info !== null && foot.info.isGroup
        width: parent.width
        height: settings.height
        radius: Theme.radiusL
        color: Theme.background

        Column {
            id: settings

            width: parent.width

            RoomInfoSettingsRow {
                objectName: "room-all-members"
                width: parent.width
                label: "全部群成员"
                value: foot.info ? foot.info.allMembersValue : ""
                divider: true
                onActivated: foot.body.allMembersRequested()
            }

            RoomInfoSettingsRow {
                objectName: "room-rename"
                width: parent.width
                label: "群聊名称"
                value: foot.info ? foot.info.groupNameValue : ""
                tappable: foot.info !== null && foot.info.renameEnabled
                divider: foot.info !== null && foot.info.transferVisible
                onActivated: foot.body.renameRequested()
            }

            RoomInfoSettingsRow {
                objectName: "room-transfer-owner"
                visible: foot.info !== null && foot.info.transferVisible
                width: parent.width
                label: "转让群主"
                onActivated: foot.body.transferRequested()
            }
        }
    }

    // The danger card: disband where the user may, else leave.
    PressSurface {
        objectName: foot.info && foot.info.dangerAction === "disband" ? "room-disband" : "room-leave"
        visible: foot.info !== null && foot.info.dangerAction !== ""
        width: parent.width
        height: 52
        radius: Theme.radiusL
        color: dangerHover.hovered ? Theme.errorTint : Theme.background
        Accessible.name: dangerText.text
        onActivated: {
            if (foot.info.dangerAction === "disband")
                foot.info.requestDisband()
            else
                foot.info.requestLeave()
        }

        HoverHandler {
            id: dangerHover
        }

        Text {
            id: dangerText

            anchors.centerIn: parent
            text: foot.info && foot.info.dangerAction === "disband" ? "解散群聊" : "退出群聊"
            textFormat: Text.PlainText
            color: Theme.error
            font.pixelSize: 15 * Theme.fontScale
            font.weight: Font.Medium
        }
    }

    Item {
        width: parent.width
        height: 24
    }
}
