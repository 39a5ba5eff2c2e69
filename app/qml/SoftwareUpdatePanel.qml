import QtQuick
import Vandrel

// What the software update dialog shows: the header with its close button, the running
// version, the engine's state with its indicator (a spinner, or a dot while animations are
// reduced) and progress, the last successful check with the install conditions, and the one
// button.
FocusScope {
    id: panel

    property SoftwareUpdateDialogState dialogState: null
    readonly property bool hasState: dialogState !== null

    signal closeRequested()

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 2 * 24
    focus: true

    Accessible.role: Accessible.Dialog
    Accessible.name: "软件更新"

    Keys.onEscapePressed: panel.closeRequested()

    Column {
        id: column

        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16

        Item {
            width: parent.width
            height: 28

            Text {
                objectName: "software-update-title"
                anchors.verticalCenter: parent.verticalCenter
                text: "软件更新"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 17 * Theme.fontScale
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Rectangle {
                id: closeButton

                objectName: "software-update-close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                radius: 14
                color: closeHover.hovered ? Theme.hoverFill : "transparent"
                border.width: activeFocus ? 2 : 0
                border.color: Theme.primary
                activeFocusOnTab: true

                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: panel.closeRequested()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        panel.closeRequested()
                        event.accepted = true
                    }
                }

                HoverHandler {
                    id: closeHover
                    cursorShape: Qt.PointingHandCursor
                }

                ExclusiveTapHandler {
                    onTapped: panel.closeRequested()
                }

                AccountIcon {
                    objectName: "account-icon"
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    kind: "close"
                    color: Theme.textSecondary
                }
            }
        }

        Row {
            width: parent.width
            spacing: 12

            Rectangle {
                width: 40
                height: 40
                radius: 12
                color: Theme.primaryTint

                AccountIcon {
                    objectName: "account-icon"
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    kind: "shield"
                    color: Theme.primaryDeep
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    text: "Vandrel　当前版本"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 12 * Theme.fontScale
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "software-update-current-version"
                    text: panel.hasState ? panel.dialogState.currentVersionText : "—"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 15 * Theme.fontScale
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            objectName: "software-update-status"
            width: parent.width
            height: statusColumn.implicitHeight + 28
            radius: 12
            color: Theme.background
            border.width: 1
            border.color: panel.hasState && panel.dialogState.tone === "err" ? "#80FF5F57" : "#121F1D1A"

            Item {
                id: indicator

                x: 14
                y: 14 + 4
                width: 14
                height: 14

                AccountIcon {
                    objectName: "software-update-spinner"
                    anchors.fill: parent
                    visible: panel.hasState && panel.dialogState.showSpinner
                    kind: "spinner"
                    color: Theme.primary
                }

                Rectangle {
                    objectName: "software-update-dot"
                    anchors.centerIn: parent
                    visible: !(panel.hasState && panel.dialogState.showSpinner)
                    width: 9
                    height: 9
                    radius: 4.5
                    color: panel.hasState ? panel.dialogState.toneColor : Theme.error
                }
            }

            Column {
                id: statusColumn

                anchors.left: indicator.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 14
                y: 14
                spacing: 4

                Text {
                    objectName: "software-update-state-title"
                    width: parent.width
                    text: panel.hasState ? panel.dialogState.title : ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "software-update-state-detail"
                    width: parent.width
                    text: panel.hasState ? panel.dialogState.detail : ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13 * Theme.fontScale
                    lineHeight: 1.35
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Item {
                    width: parent.width
                    height: progressTrack.visible ? 14 : 0

                    Rectangle {
                        id: progressTrack

                        objectName: "software-update-progress"
                        visible: panel.hasState && panel.dialogState.progressVisible
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 6
                        radius: 3
                        color: "#EDEAE5"
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: "下载进度"

                        Rectangle {
                            objectName: "software-update-progress-fill"
                            width: parent.width * (panel.hasState ? panel.dialogState.progress : 0)
                            height: parent.height
                            radius: 3
                            color: Theme.primary
                        }
                    }
                }
            }
        }

        Column {
            width: parent.width
            spacing: 6

            Item {
                width: parent.width
                height: checkLabel.implicitHeight

                Text {
                    id: checkLabel

                    text: "上次成功检查"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 12 * Theme.fontScale
                }

                Text {
                    objectName: "software-update-check-time"
                    anchors.right: parent.right
                    text: panel.hasState ? panel.dialogState.checkTimeText : "尚无"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 12 * Theme.fontScale
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "上次成功检查 " + text
                }
            }

            Text {
                width: parent.width
                text: "安装条件：离开电脑 10 分钟以上，且没有业务传输、未发草稿或待发附件"
                textFormat: Text.PlainText
                color: Theme.hintText
                font.pixelSize: 12 * Theme.fontScale
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Absent, with its spacing, while the engine has nothing to do.
        Item {
            visible: panel.hasState && panel.dialogState.buttonMode !== "none"
            width: parent.width
            height: primary.height

            HomeActionButton {
                id: primary

                objectName: "software-update-primary"
                anchors.right: parent.right
                enabled: panel.hasState && panel.dialogState.buttonMode === "enabled"
                filled: true
                text: panel.hasState ? panel.dialogState.buttonLabel : ""
                onActivated: panel.dialogState.pressPrimary()
            }
        }
    }
}
