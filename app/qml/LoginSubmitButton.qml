import QtQuick
import Vandrel

// "登录" across the form's width; a spinner takes the label's place while signing in.
PressSurface {
    id: loginButton

    required property LoginPageModel model

    objectName: "login-button-surface"
    height: Theme.hitTarget + Theme.spacingXs
    radius: Theme.radiusM
    enabled: loginButton.model.canAttemptLogin
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: loginButton.enabled ? Theme.primary : Theme.disabledFill }
        GradientStop { position: 1; color: loginButton.enabled ? Theme.primaryDeep : Theme.disabledFill }
    }
    Accessible.name: "登录"
    Accessible.description: enabled ? loginButton.model.consentHint : ""
    onActivated: loginButton.model.login()

    Text {
        objectName: "login-button-label"
        anchors.centerIn: parent
        visible: !loginButton.model.loggingIn
        text: "登录"
        textFormat: Text.PlainText
        color: loginButton.enabled ? Theme.onPrimary : Theme.textSecondary
        font.pixelSize: 16 * Theme.fontScale
        font.weight: Font.DemiBold
    }

    LineIcon {
        objectName: "login-button-spinner"
        anchors.centerIn: parent
        width: Theme.iconM
        height: Theme.iconM
        visible: loginButton.model.loggingIn
        kind: "spinner"
        color: Theme.onPrimary
    }
}
