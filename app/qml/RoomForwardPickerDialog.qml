import QtQuick
import Vandrel

// The room page's own forwarding picker: the rooms to forward to, one chosen at a time, the
// outcome of a failed forward with the drop-and-retry of refused messages, cancel and confirm.
// A plain list that the workspace's full room picker (search, avatars) replaces.
Rectangle {
    id: dialog

    property RoomForwardPickerSession session

    objectName: "room-forward-picker"
    visible: session !== null
    color: Theme.scrim

    // The scrim takes every press outside the panel.
    MouseArea {
        anchors.fill: parent
        onClicked: if (dialog.session) dialog.session.cancel()
    }

    Rectangle {
        id: panel

        anchors.centerIn: parent
        width: Math.max(Math.min(parent.width - 64, 480), 280)
        height: Math.min(parent.height - 64, 520)
        radius: 18
        color: "white"

        // Presses on the panel stay on it.
        MouseArea {
            anchors.fill: parent
        }

        Text {
            id: heading

            x: 20
            y: 18
            text: "选择一个会话"
            font.bold: true
            font.pixelSize: 16 * Theme.fontScale
            color: Theme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        PressSurface {
            objectName: "room-picker-close"
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 10
            width: 36
            height: 36
            radius: 18
            color: "transparent"
            enabled: dialog.session !== null && !dialog.session.busy
            Accessible.name: "关闭"
            onActivated: dialog.session.cancel()

            RoomSelectionGlyph {
                anchors.centerIn: parent
                width: 18
                height: 18
                kind: "close"
            }
        }

        Rectangle {
            id: source

            objectName: "room-picker-source"
            x: 20
            y: heading.y + heading.height + 12
            width: panel.width - 40
            height: visible ? sourceColumn.implicitHeight + 16 : 0
            visible: dialog.session !== null && dialog.session.summary !== ""
            radius: 10
            color: Theme.pageBackground

            Column {
                id: sourceColumn

                x: 12
                y: 8
                width: parent.width - 24
                spacing: 2

                Text {
                    text: dialog.session ? dialog.session.kindLabel : ""
                    font.bold: true
                    font.pixelSize: 13 * Theme.fontScale
                    color: Theme.textPrimary
                }

                Text {
                    width: parent.width
                    text: dialog.session ? dialog.session.summary : ""
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: 12 * Theme.fontScale
                    color: Theme.textSecondary
                }
            }
        }

        ListView {
            id: targets

            objectName: "room-picker-list"
            x: 12
            y: source.y + source.height + 10
            width: panel.width - 24
            height: footer.y - y - (error.visible ? error.height + 8 : 0) - 8
            clip: true
            model: dialog.session ? dialog.session.targets : []
            Accessible.role: Accessible.List
            Accessible.name: "会话列表"

            delegate: Rectangle {
                id: target

                required property var modelData
                readonly property bool chosen: dialog.session !== null
                                               && dialog.session.selectedRoomId === target.modelData.roomId

                objectName: "room-picker-row:" + target.modelData.roomId
                width: targets.width
                height: 52
                radius: 10
                color: target.chosen ? Theme.primaryTint : "transparent"

                Column {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 56

                    Text {
                        width: parent.width
                        text: target.modelData.title + (target.modelData.isGroup ? "  群聊" : "")
                        elide: Text.ElideRight
                        font.pixelSize: 14 * Theme.fontScale
                        color: Theme.textPrimary
                    }

                    Text {
                        width: parent.width
                        visible: String(target.modelData.preview).trim() !== ""
                        text: target.modelData.preview
                        elide: Text.ElideRight
                        font.pixelSize: 12 * Theme.fontScale
                        color: Theme.textSecondary
                    }
                }

                Rectangle {
                    objectName: "room-picker-radio:" + target.modelData.roomId
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: target.chosen ? Theme.primaryDeep : "transparent"
                    border.width: target.chosen ? 0 : 1.4
                    border.color: "#ff9a9a9a"
                }

                TapHandler {
                    onTapped: dialog.session.select(target.modelData.roomId)
                }

                Accessible.role: Accessible.RadioButton
                Accessible.name: target.modelData.title
                Accessible.checkable: true
                Accessible.checked: target.chosen
                Accessible.onPressAction: dialog.session.select(target.modelData.roomId)
            }
        }

        Text {
            objectName: "room-picker-empty"
            anchors.centerIn: targets
            visible: targets.count === 0
            text: "没有可转发的会话"
            font.pixelSize: 13 * Theme.fontScale
            color: Theme.textSecondary
        }

        Rectangle {
            id: error

            objectName: "room-picker-error"
            x: 20
            y: footer.y - height - 8
            width: panel.width - 40
            height: errorColumn.implicitHeight + 16
            visible: dialog.session !== null && dialog.session.outcomeShown
            radius: 10
            color: Theme.errorTint

            Column {
                id: errorColumn

                x: 12
                y: 8
                width: parent.width - 24
                spacing: 2

                Text {
                    width: parent.width
                    text: dialog.session ? dialog.session.outcomeMessage : ""
                    wrapMode: Text.Wrap
                    font.bold: true
                    font.pixelSize: 13 * Theme.fontScale
                    color: Theme.error
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }

                Text {
                    width: parent.width
                    visible: text !== ""
                    text: dialog.session ? dialog.session.outcomeDetail : ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Theme.fontScale
                    color: Theme.textSecondary
                }

                Text {
                    objectName: "room-picker-invalid"
                    visible: dialog.session !== null && dialog.session.invalidCount > 0
                    text: (dialog.session ? dialog.session.invalidCount : 0) + " 条消息已失效"
                    font.pixelSize: 12 * Theme.fontScale
                    color: Theme.textSecondary
                }

                RoomTextAction {
                    objectName: "room-picker-drop-invalid"
                    visible: dialog.session !== null && dialog.session.canDropInvalid
                    label: "剔除失效项后重试"
                    textColor: Theme.primaryDeep
                    pixelSize: 13
                    onActivated: dialog.session.dropAndRetry()
                }
            }
        }

        Row {
            id: footer

            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            spacing: 10

            PressSurface {
                objectName: "room-picker-cancel"
                width: 76
                height: 36
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
                enabled: dialog.session !== null && !dialog.session.busy
                Accessible.name: "取消"
                onActivated: dialog.session.cancel()

                Text {
                    anchors.centerIn: parent
                    text: "取消"
                    font.pixelSize: 14 * Theme.fontScale
                    color: Theme.textPrimary
                }
            }

            PressSurface {
                id: confirm

                readonly property string caption: dialog.session === null ? ""
                                                  : dialog.session.busy ? "转发中…" : dialog.session.kindLabel

                objectName: "room-picker-confirm"
                width: Math.max(88, confirmLabel.implicitWidth + 28)
                height: 36
                radius: 10
                enabled: dialog.session !== null && !dialog.session.busy && dialog.session.selectedRoomId !== ""
                color: enabled ? Theme.primaryDeep : Theme.disabledFill
                Accessible.name: confirm.caption
                onActivated: dialog.session.confirm()

                Text {
                    id: confirmLabel

                    anchors.centerIn: parent
                    text: confirm.caption
                    font.pixelSize: 14 * Theme.fontScale
                    color: "white"
                }
            }
        }
    }

    Keys.onEscapePressed: if (dialog.session && !dialog.session.busy) dialog.session.cancel()
    Accessible.role: Accessible.Dialog
    Accessible.name: "选择一个会话"
}
