import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The question before a sign-out, over a 32 % black veil. A tap outside, Esc and Enter
// answer "取消": the sign-out (which may delete the stored credentials) takes the "退出"
// button itself. What it says comes from `dialogs`, which the home page's sign-out step asks.
ModalLayer {
    id: dialog

    property HomeDialogs dialogs: null

    objectName: "sign-out-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(Theme.dialogMaxWidth, (parent ? parent.width : Theme.dialogMaxWidth) - 2 * Theme.spacingXl)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    visible: dialogs !== null && dialogs.signOutOpen

    // Closed by a tap outside or Esc while the question is still open: that is a no.
    onClosed: {
        if (dialogs && dialogs.signOutOpen)
            dialogs.answerSignOut(false)
    }

    T.Overlay.modal: Rectangle {
        objectName: "sign-out-dialog-scrim"
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "sign-out-dialog-surface"
        radius: Theme.radiusL
        color: Theme.background
    }

    contentItem: Column {
        spacing: Theme.spacingM
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: "退出登录"
        Accessible.description: dialog.dialogs ? dialog.dialogs.signOutText : ""

        Keys.onReturnPressed: dialog.dialogs.answerSignOut(false)
        Keys.onEnterPressed: dialog.dialogs.answerSignOut(false)

        Text {
            objectName: "sign-out-dialog-title"
            width: parent.width
            text: "退出登录"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 18 * Theme.fontScale
            font.weight: Font.Bold
        }

        Text {
            objectName: "sign-out-dialog-text"
            width: parent.width
            text: dialog.dialogs ? dialog.dialogs.signOutText : ""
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
                objectName: "sign-out-dialog-cancel"
                text: "取消"
                onActivated: dialog.dialogs.answerSignOut(false)
            }

            HomeActionButton {
                objectName: "sign-out-dialog-confirm"
                text: "退出"
                filled: true
                onActivated: dialog.dialogs.answerSignOut(true)
            }
        }
    }
}
