import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The question before a forced takeover: it cannot be dismissed by a tap outside, and
// answers only through its two buttons. Enter and Esc are "取消": signing the other device
// out takes the button itself, never a key pressed on the way. It shows while the page model
// holds a takeover message.
ModalLayer {
    id: takeoverDialog

    property LoginPageModel model: null

    objectName: "login-takeover-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(Theme.dialogMaxWidth, (parent ? parent.width : Theme.dialogMaxWidth) - 2 * Theme.spacingXl)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: takeoverDialog.model !== null && takeoverDialog.model.takeoverMessage !== ""

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        radius: Theme.radiusL
        color: Theme.background
    }

    contentItem: Column {
        spacing: Theme.spacingM
        focus: true

        Keys.onReturnPressed: takeoverDialog.model.answerTakeover(false)
        Keys.onEnterPressed: takeoverDialog.model.answerTakeover(false)
        Keys.onEscapePressed: takeoverDialog.model.answerTakeover(false)

        Text {
            objectName: "login-takeover-title"
            width: parent.width
            text: "账号已在其他设备登录"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 18 * Theme.fontScale
            font.weight: Font.Bold
        }

        Text {
            objectName: "login-takeover-text"
            width: parent.width
            text: takeoverDialog.model ? takeoverDialog.model.takeoverMessage + "\n\n强制接管会让另一台设备退出登录。" : ""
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
                objectName: "login-takeover-cancel"
                text: "取消"
                onActivated: takeoverDialog.model.answerTakeover(false)
            }

            HomeActionButton {
                objectName: "login-takeover-accept"
                text: "强制接管"
                filled: true
                onActivated: takeoverDialog.model.answerTakeover(true)
            }
        }
    }
}
