import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The second field with its button: the SMS code beside "发送验证码" (the countdown while a
// code is on its way), or the password beside its show/hide toggle. Enter in the field
// submits; the page model hands the focus here when a code has been sent.
Row {
    id: secretRow

    required property LoginPageModel model

    spacing: Theme.spacingS

    Connections {
        target: secretRow.model
        function onSecretFocusRequested() { secretBox.field.forceActiveFocus() }
    }

    LoginFieldBox {
        id: secretBox

        objectName: "login-secret-field-box"
        width: parent.width - (secretRow.model.usesPassword ? visibilityButton.width : sendButton.width)
               - parent.spacing
        icon: secretRow.model.usesPassword ? "lock" : "mail"
        field.objectName: "login-secret-field"
        field.text: secretRow.model.secretText
        field.placeholderText: secretRow.model.usesPassword ? "密码" : "短信验证码"
        field.Accessible.name: secretBox.field.placeholderText
        field.maximumLength: secretRow.model.usesPassword ? 32767 : 6
        field.echoMode: secretRow.model.usesPassword && !secretRow.model.passwordVisible ? TextInput.Password
                                                                                         : TextInput.Normal
        field.passwordCharacter: "•"
        field.inputMethodHints: secretRow.model.usesPassword
                                ? Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                : Qt.ImhDigitsOnly
        field.validator: secretRow.model.usesPassword ? null : codeDigitsOnly
        field.onTextEdited: secretRow.model.editSecret(secretBox.field.text)
        field.Keys.onReturnPressed: secretRow.model.login()
        field.Keys.onEnterPressed: secretRow.model.login()

        RegularExpressionValidator {
            id: codeDigitsOnly
            regularExpression: /[0-9]*/
        }
    }

    PressSurface {
        id: sendButton

        objectName: "login-send-captcha-surface"
        visible: !secretRow.model.usesPassword
        width: visible ? Math.max(104, sendText.implicitWidth + 2 * Theme.spacingM) : 0
        height: secretBox.height
        radius: Theme.radiusM
        enabled: secretRow.model.canAttemptSendCaptcha
        color: enabled ? Theme.primaryTint : Theme.disabledFill
        Accessible.name: sendText.text
        Accessible.description: enabled ? secretRow.model.consentHint : ""
        onActivated: secretRow.model.sendCaptcha()

        Text {
            id: sendText

            objectName: "login-send-captcha-text"
            anchors.centerIn: parent
            text: secretRow.model.sendCaptchaText
            textFormat: Text.PlainText
            color: sendButton.enabled ? Theme.primary : Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.Medium
        }
    }

    PressSurface {
        id: visibilityButton

        objectName: "login-password-visibility"
        visible: secretRow.model.usesPassword
        width: visible ? secretBox.height : 0
        height: secretBox.height
        radius: Theme.radiusM
        enabled: !secretRow.model.loggingIn
        color: Theme.background
        border.width: 1
        border.color: Theme.divider
        Accessible.name: secretRow.model.passwordVisible ? "隐藏密码" : "显示密码"
        ToolTip.visible: visibilityHover.hovered
        ToolTip.text: Accessible.name
        onActivated: secretRow.model.togglePasswordVisible()

        HoverHandler {
            id: visibilityHover
        }

        LineIcon {
            anchors.centerIn: parent
            width: Theme.iconM
            height: Theme.iconM
            kind: secretRow.model.passwordVisible ? "eyeOff" : "eye"
            color: Theme.textSecondary
        }
    }
}
