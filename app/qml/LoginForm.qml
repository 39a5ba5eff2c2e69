import QtQuick
import Vandrel

// The sign-in form both layouts share, top to bottom in Tab order: the business tabs, the
// account, the code or password with its button, the error, the agreement, "登录".
Column {
    id: form

    required property LoginPageModel model
    // The account field's input, the first the user types in.
    readonly property Item accountField: account.field

    spacing: Theme.spacingL

    LoginProviderTabs {
        width: parent.width
        model: form.model
    }

    LoginAccountField {
        id: account

        width: parent.width
        model: form.model
    }

    LoginSecretRow {
        width: parent.width
        model: form.model
    }

    Text {
        objectName: "login-error"
        width: parent.width
        visible: form.model.errorMessage !== ""
        text: form.model.errorMessage
        textFormat: Text.PlainText
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        font.pixelSize: 13 * Theme.fontScale
        wrapMode: Text.Wrap
    }

    LoginConsentRow {
        width: parent.width
        model: form.model
    }

    LoginSubmitButton {
        width: parent.width
        model: form.model
    }
}
