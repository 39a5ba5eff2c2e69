import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// "归档这个会话？" over a 32 % black veil. Only "归档" archives; "取消", Esc, Enter and a press
// outside answer no.
ModalLayer {
    id: dialog

    property string conversationId
    property bool confirmed: false

    // After the dialog has closed with "归档".
    signal accepted(string conversationId)

    function openFor(id: string) {
        dialog.conversationId = id
        dialog.confirmed = false
        dialog.open()
    }

    objectName: "desktop-assistant-archive-dialog-popup"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(Theme.dialogMaxWidth, (dialog.parent ? dialog.parent.width : Theme.dialogMaxWidth) - 2 * Theme.spacingXl)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    onClosed: {
        if (dialog.confirmed)
            dialog.accepted(dialog.conversationId)
        dialog.confirmed = false
    }

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "desktop-assistant-archive-dialog"
        radius: 16
        color: Theme.background
    }

    contentItem: Column {
        spacing: Theme.spacingM
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: "归档这个会话？"

        Keys.onReturnPressed: dialog.close()
        Keys.onEnterPressed: dialog.close()

        Text {
            width: parent.width
            text: "归档这个会话？"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 18 * Theme.fontScale
            font.weight: Font.Bold
        }

        Text {
            width: parent.width
            text: "该会话将移入“已归档”，之后仍可在侧栏的已归档列表中恢复。"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            lineHeight: 1.5
            wrapMode: Text.Wrap
        }

        Item {
            width: parent.width
            height: Theme.spacingS
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacingS

            HomeActionButton {
                objectName: "desktop-assistant-archive-cancel"
                text: "取消"
                onActivated: dialog.close()
            }

            HomeActionButton {
                objectName: "desktop-assistant-archive-confirm"
                text: "归档"
                filled: true
                onActivated: {
                    dialog.confirmed = true
                    dialog.close()
                }
            }
        }
    }
}
