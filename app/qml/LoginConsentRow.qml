import QtQuick
import Vandrel

// The agreement check box with its sentence and the two legal links; it wraps under a
// narrow form.
Flow {
    id: consentRow

    required property LoginPageModel model

    spacing: 2

    component ConsentText: Text {
        textFormat: Text.PlainText
        height: 18
        verticalAlignment: Text.AlignVCenter
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }

    component LegalLink: PressSurface {
        id: link

        property alias text: linkText.text

        width: linkText.implicitWidth
        height: 18
        color: "transparent"
        border.width: activeFocus ? 1 : 0
        border.color: Theme.primary
        Accessible.role: Accessible.Link

        Text {
            id: linkText

            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.primary
            font.pixelSize: 13 * Theme.fontScale
        }
    }

    PressSurface {
        id: consentBox

        objectName: "login-legal-consent"
        width: 18
        height: 18
        radius: 4
        enabled: consentRow.model.consentEnabled
        color: consentRow.model.consent ? Theme.primary : Theme.background
        border.width: 1.5
        border.color: consentRow.model.consent ? Theme.primary : Theme.textSecondary
        opacity: enabled ? 1 : 0.5
        Accessible.role: Accessible.CheckBox
        Accessible.name: "我已阅读并同意用户协议和隐私政策"
        Accessible.checked: consentRow.model.consent
        onActivated: consentRow.model.consent = !consentRow.model.consent

        Text {
            anchors.centerIn: parent
            visible: consentRow.model.consent
            text: "✓"
            textFormat: Text.PlainText
            color: Theme.onPrimary
            font.pixelSize: 13
            font.weight: Font.Bold
        }
    }

    Item { width: Theme.spacingXs; height: 18 }
    ConsentText { text: "我已阅读并同意" }
    LegalLink {
        objectName: "login-service-agreement"
        text: "《用户协议》"
        Accessible.name: "查看用户协议"
        onActivated: consentRow.model.openServiceAgreement()
    }
    ConsentText { text: "和" }
    LegalLink {
        objectName: "login-privacy-policy"
        text: "《隐私政策》"
        Accessible.name: "查看隐私政策"
        onActivated: consentRow.model.openPrivacyPolicy()
    }
}
