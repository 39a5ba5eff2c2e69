import QtQuick
import Vandrel

// The account field: a phone number (digits only, at most 11) for the SMS businesses, the
// account name for the password business.
LoginFieldBox {
    id: accountBox

    required property LoginPageModel model

    objectName: "login-account-field-box"
    icon: accountBox.model.usesPassword ? "person" : "phone"
    field.objectName: "login-account-field"
    field.text: accountBox.model.accountText
    field.placeholderText: accountBox.model.usesPassword ? "Dovetta账号" : "手机号"
    field.Accessible.name: accountBox.field.placeholderText
    field.maximumLength: accountBox.model.usesPassword ? 32767 : 11
    field.inputMethodHints: accountBox.model.usesPassword ? Qt.ImhNone : Qt.ImhDialableCharactersOnly
    field.validator: accountBox.model.usesPassword ? null : accountDigitsOnly
    field.onTextEdited: accountBox.model.editAccount(accountBox.field.text)

    RegularExpressionValidator {
        id: accountDigitsOnly
        regularExpression: /[0-9]*/
    }
}
