import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The sign-in screen. Everything it shows and every request it makes go through `pageModel`,
// which the home page configures; the page keeps only what belongs to the view (focus, the
// layout). From 900 wide the brand column stands beside the form; below, the form sits on a
// glass panel over the ambient background.
Rectangle {
    id: loginPage

    objectName: "login-page"

    property LoginPageModel pageModel: null

    readonly property int maxFormWidth: 440
    readonly property bool desktop: pageModel ? pageModel.usesDesktopLayout(width) : true

    color: Theme.pageBackground

    component AppAvatar: Rectangle {
        objectName: "login-app-avatar"
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.primary }
            GradientStop { position: 1; color: Theme.primaryDeep }
        }

        Text {
            anchors.centerIn: parent
            text: "V"
            color: Theme.onPrimary
            font.pixelSize: parent.height * 0.5
            font.weight: Font.Bold
        }
    }

    // A field with its leading icon; `field` is the text input inside.
    component FieldBox: Rectangle {
        id: box

        property alias field: input
        property string icon

        height: Theme.hitTarget + Theme.spacingXs
        radius: Theme.radiusM
        color: Theme.background
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? Theme.primary : Theme.divider

        LineIcon {
            id: leadingIcon

            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.iconM
            height: Theme.iconM
            kind: box.icon
            color: Theme.textSecondary
        }

        TextField {
            id: input

            anchors.left: leadingIcon.right
            anchors.leftMargin: Theme.spacingS
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            background: null
            color: Theme.textPrimary
            placeholderTextColor: Theme.textSecondary
            selectionColor: Theme.selection
            font.pixelSize: Theme.fontSize(15)
            leftPadding: 0
        }
    }

    // One pressable surface: taps, Enter and Space while enabled.
    component PressSurface: Rectangle {
        id: surface

        signal activated()

        activeFocusOnTab: enabled
        Accessible.role: Accessible.Button
        Accessible.onPressAction: if (enabled) surface.activated()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (surface.enabled)
                    surface.activated()
                event.accepted = true
            }
        }

        TapHandler {
            enabled: surface.enabled
            onTapped: surface.activated()
        }
    }

    component ConsentText: Text {
        height: 18
        verticalAlignment: Text.AlignVCenter
        color: Theme.textSecondary
        font.pixelSize: Theme.fontSize(13)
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

            anchors.verticalCenter: parent.verticalCenter
            color: Theme.primary
            font.pixelSize: Theme.fontSize(13)
        }
    }

    component LoginForm: Column {
        id: form

        required property LoginPageModel model

        spacing: Theme.spacingL

        Connections {
            target: form.model
            function onSecretFocusRequested() { secretBox.field.forceActiveFocus() }
        }

        Column {
            width: parent.width
            spacing: Theme.spacingS
            visible: form.model.showProviderSelector

            Text {
                text: "登录业务方"
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSize(13)
                font.weight: Font.Medium
            }

            Rectangle {
                objectName: "login-provider-selector"
                width: parent.width
                height: Theme.hitTarget - Theme.spacingXs
                radius: Theme.radiusM
                color: Theme.darkTint

                Row {
                    anchors.fill: parent
                    anchors.margins: 3

                    Repeater {
                        model: form.model.segments

                        delegate: PressSurface {
                            required property var modelData
                            required property int index

                            objectName: modelData.key
                            width: parent.width / form.model.segments.length
                            height: parent.height
                            radius: Theme.radiusS
                            color: modelData.selected ? Theme.background : "transparent"
                            border.width: activeFocus ? 2 : 0
                            border.color: Theme.primary
                            enabled: !form.model.sending && !form.model.loggingIn
                            Accessible.name: modelData.accessibleName
                            Accessible.checked: modelData.selected
                            onActivated: form.model.selectSegment(index)

                            Text {
                                anchors.centerIn: parent
                                text: parent.modelData.label
                                color: parent.modelData.selected ? Theme.primary : Theme.textSecondary
                                font.pixelSize: Theme.fontSize(14)
                                font.weight: parent.modelData.selected ? Font.DemiBold : Font.Normal
                            }
                        }
                    }
                }
            }
        }

        FieldBox {
            id: accountBox

            objectName: "login-account-field-box"
            width: parent.width
            icon: form.model.usesPassword ? "person" : "phone"
            field.objectName: "login-account-field"
            field.text: form.model.accountText
            field.placeholderText: form.model.usesPassword ? "Dovetta账号" : "手机号"
            field.maximumLength: form.model.usesPassword ? 32767 : 11
            field.inputMethodHints: form.model.usesPassword ? Qt.ImhNone : Qt.ImhDialableCharactersOnly
            field.validator: form.model.usesPassword ? null : digitsOnly
            field.onTextEdited: form.model.editAccount(accountBox.field.text)

            RegularExpressionValidator {
                id: digitsOnly
                regularExpression: /[0-9]*/
            }
        }

        Row {
            width: parent.width
            spacing: Theme.spacingS

            FieldBox {
                id: secretBox

                objectName: "login-secret-field-box"
                width: parent.width - (form.model.usesPassword ? visibilityButton.width : sendButton.width)
                       - parent.spacing
                icon: form.model.usesPassword ? "lock" : "mail"
                field.objectName: "login-secret-field"
                field.text: form.model.secretText
                field.placeholderText: form.model.usesPassword ? "密码" : "短信验证码"
                field.maximumLength: form.model.usesPassword ? 32767 : 6
                field.echoMode: form.model.usesPassword && !form.model.passwordVisible ? TextInput.Password
                                                                                        : TextInput.Normal
                field.passwordCharacter: "•"
                field.inputMethodHints: form.model.usesPassword
                                        ? Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                        : Qt.ImhDigitsOnly
                field.validator: form.model.usesPassword ? null : codeDigitsOnly
                field.onTextEdited: form.model.editSecret(secretBox.field.text)
                field.Keys.onReturnPressed: form.model.login()
                field.Keys.onEnterPressed: form.model.login()

                RegularExpressionValidator {
                    id: codeDigitsOnly
                    regularExpression: /[0-9]*/
                }
            }

            PressSurface {
                id: sendButton

                objectName: "login-send-captcha-surface"
                visible: !form.model.usesPassword
                width: visible ? Math.max(104, sendText.implicitWidth + 2 * Theme.spacingM) : 0
                height: secretBox.height
                radius: Theme.radiusM
                enabled: form.model.canAttemptSendCaptcha
                color: enabled ? Theme.primaryTint : Theme.disabledFill
                border.width: activeFocus ? 2 : 0
                border.color: Theme.primary
                Accessible.name: sendText.text
                Accessible.description: enabled ? form.model.consentHint : ""
                onActivated: form.model.sendCaptcha()

                Text {
                    id: sendText

                    objectName: "login-send-captcha-text"
                    anchors.centerIn: parent
                    text: form.model.sendCaptchaText
                    color: sendButton.enabled ? Theme.primary : Theme.textSecondary
                    font.pixelSize: Theme.fontSize(14)
                    font.weight: Font.Medium
                }
            }

            PressSurface {
                id: visibilityButton

                objectName: "login-password-visibility"
                visible: form.model.usesPassword
                width: visible ? secretBox.height : 0
                height: secretBox.height
                radius: Theme.radiusM
                enabled: !form.model.loggingIn
                color: Theme.background
                border.width: activeFocus ? 2 : 1
                border.color: activeFocus ? Theme.primary : Theme.divider
                Accessible.name: form.model.passwordVisible ? "隐藏密码" : "显示密码"
                ToolTip.visible: visibilityHover.hovered
                ToolTip.text: Accessible.name
                onActivated: form.model.togglePasswordVisible()

                HoverHandler {
                    id: visibilityHover
                }

                LineIcon {
                    anchors.centerIn: parent
                    width: Theme.iconM
                    height: Theme.iconM
                    kind: form.model.passwordVisible ? "eyeOff" : "eye"
                    color: Theme.textSecondary
                }
            }
        }

        Text {
            objectName: "login-error"
            width: parent.width
            visible: form.model.errorMessage !== ""
            text: form.model.errorMessage
            color: Theme.error
            font.pixelSize: Theme.fontSize(13)
            wrapMode: Text.Wrap
        }

        Flow {
            width: parent.width
            spacing: 2

            PressSurface {
                id: consentBox

                objectName: "login-legal-consent"
                width: 18
                height: 18
                radius: 4
                enabled: form.model.consentEnabled
                color: form.model.consent ? Theme.primary : Theme.background
                border.width: activeFocus ? 2 : 1.5
                border.color: form.model.consent || activeFocus ? Theme.primary : Theme.textSecondary
                opacity: enabled ? 1 : 0.5
                Accessible.role: Accessible.CheckBox
                Accessible.name: "我已阅读并同意用户协议和隐私政策"
                Accessible.checked: form.model.consent
                onActivated: form.model.consent = !form.model.consent

                Text {
                    anchors.centerIn: parent
                    visible: form.model.consent
                    text: "✓"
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
                onActivated: form.model.openServiceAgreement()
            }
            ConsentText { text: "和" }
            LegalLink {
                objectName: "login-privacy-policy"
                text: "《隐私政策》"
                Accessible.name: "查看隐私政策"
                onActivated: form.model.openPrivacyPolicy()
            }
        }

        PressSurface {
            id: loginButton

            objectName: "login-button-surface"
            width: parent.width
            height: Theme.hitTarget + Theme.spacingXs
            radius: Theme.radiusM
            enabled: form.model.canAttemptLogin
            border.width: activeFocus ? 2 : 0
            border.color: Theme.textPrimary
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: loginButton.enabled ? Theme.primary : Theme.disabledFill }
                GradientStop { position: 1; color: loginButton.enabled ? Theme.primaryDeep : Theme.disabledFill }
            }
            Accessible.name: "登录"
            Accessible.description: enabled ? form.model.consentHint : ""
            onActivated: form.model.login()

            Text {
                objectName: "login-button-label"
                anchors.centerIn: parent
                visible: !form.model.loggingIn
                text: "登录"
                color: loginButton.enabled ? Theme.onPrimary : Theme.textSecondary
                font.pixelSize: Theme.fontSize(16)
                font.weight: Font.DemiBold
            }

            LineIcon {
                objectName: "login-button-spinner"
                anchors.centerIn: parent
                width: Theme.iconM
                height: Theme.iconM
                visible: form.model.loggingIn
                kind: "spinner"
                color: Theme.onPrimary
            }
        }
    }

    component Heading: Column {
        id: heading

        required property LoginPageModel model
        property int alignment: Text.AlignLeft

        spacing: Theme.spacingS

        Text {
            width: parent.width
            horizontalAlignment: parent.alignment
            text: "登录VandrelAI"
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize(26)
            font.weight: Font.Bold
        }

        Text {
            objectName: "login-subtitle"
            width: parent.width
            horizontalAlignment: parent.alignment
            text: heading.model.subtitle
            color: Theme.textSecondary
            font.pixelSize: Theme.fontSize(14)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    Component {
        id: desktopLayout

        Item {
            objectName: "login-desktop-layout"

            Item {
                id: sidebar

                objectName: "login-desktop-sidebar"
                width: 264
                height: parent.height

                Rectangle {
                    objectName: "login-desktop-sidebar-surface"
                    anchors.fill: parent
                    color: Theme.brandSurface
                }

                Column {
                    objectName: "login-desktop-brand"
                    x: Theme.spacingXl + Theme.spacingS
                    y: Theme.spacingXl + Theme.spacingL
                    spacing: Theme.spacingM

                    AppAvatar {
                        width: 52
                        height: 52
                        radius: 13
                    }

                    Text {
                        text: "VandrelAI"
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontSize(20)
                        font.weight: Font.Bold
                    }

                    Text {
                        text: "你的智能业务助手"
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontSize(14)
                    }
                }
            }

            Rectangle {
                id: divider

                x: sidebar.width
                width: 1
                height: parent.height
                color: Theme.divider
            }

            Rectangle {
                objectName: "login-desktop-content-surface"
                x: divider.x + 1
                width: parent.width - x
                height: parent.height
                color: Theme.formSurface

                Flickable {
                    id: desktopScroller

                    anchors.fill: parent
                    clip: true
                    contentWidth: width
                    contentHeight: Math.max(height, desktopForm.height + 2 * Theme.spacingXl)
                    boundsBehavior: Flickable.StopAtBounds

                    Column {
                        id: desktopForm

                        objectName: "login-desktop-form"
                        width: Math.min(loginPage.maxFormWidth, desktopScroller.width - 2 * Theme.spacingXl)
                        x: (desktopScroller.width - width) / 2
                        y: Math.max(Theme.spacingXl, (desktopScroller.height - height) / 2)
                        spacing: Theme.spacingXl

                        Heading {
                            width: parent.width
                            model: loginPage.pageModel
                        }

                        LoginForm {
                            width: parent.width
                            model: loginPage.pageModel
                        }
                    }
                }
            }
        }
    }

    Component {
        id: compactLayout

        AmbientBackground {
            objectName: "login-mobile-layout"
            page: AmbientGlow.Login

            Flickable {
                id: compactScroller

                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: Math.max(height, compactColumn.height + 2 * Theme.spacingXl)
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: compactColumn

                    width: Math.min(loginPage.maxFormWidth, compactScroller.width - 2 * Theme.spacingXl)
                    x: (compactScroller.width - width) / 2
                    y: Math.max(Theme.spacingXl, (compactScroller.height - height) / 2)
                    spacing: Theme.spacingL

                    AppAvatar {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 64
                        height: 64
                        radius: 16
                    }

                    Heading {
                        width: parent.width
                        model: loginPage.pageModel
                        alignment: Text.AlignHCenter
                    }

                    GlassPanel {
                        objectName: "login-glass-panel"
                        width: parent.width
                        height: compactForm.height + 2 * padding
                        recipe: "login"
                        radius: 26
                        padding: 20
                        blur: true

                        LoginForm {
                            id: compactForm

                            model: loginPage.pageModel
                            width: compactColumn.width - 40
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "login-layout-loader"
        anchors.fill: parent
        active: loginPage.pageModel !== null
        sourceComponent: loginPage.desktop ? desktopLayout : compactLayout
    }

    Rectangle {
        objectName: "login-notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingXl
        width: Math.min(parent.width - 2 * Theme.spacingXl, noticeText.implicitWidth + 2 * Theme.spacingL)
        height: noticeText.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusS
        color: Theme.textPrimary
        visible: loginPage.pageModel !== null && loginPage.pageModel.notice !== ""

        Text {
            id: noticeText

            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingL
            horizontalAlignment: Text.AlignHCenter
            text: loginPage.pageModel ? loginPage.pageModel.notice : ""
            color: Theme.onPrimary
            font.pixelSize: Theme.fontSize(14)
            wrapMode: Text.Wrap
        }
    }

    // The question before a forced takeover: it cannot be dismissed by a tap outside, and
    // answers only through its two buttons (Esc is "取消", Enter "强制接管").
    Popup {
        id: takeoverDialog

        objectName: "login-takeover-dialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(Theme.dialogMaxWidth, (parent ? parent.width : Theme.dialogMaxWidth) - 2 * Theme.spacingXl)
        padding: Theme.spacingXl
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        visible: loginPage.pageModel !== null && loginPage.pageModel.takeoverMessage !== ""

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

            Keys.onReturnPressed: loginPage.pageModel.answerTakeover(true)
            Keys.onEnterPressed: loginPage.pageModel.answerTakeover(true)
            Keys.onEscapePressed: loginPage.pageModel.answerTakeover(false)

            Text {
                objectName: "login-takeover-title"
                width: parent.width
                text: "账号已在其他设备登录"
                color: Theme.textPrimary
                font.pixelSize: Theme.fontSize(18)
                font.weight: Font.Bold
            }

            Text {
                objectName: "login-takeover-text"
                width: parent.width
                text: loginPage.pageModel ? loginPage.pageModel.takeoverMessage + "\n\n强制接管会让另一台设备退出登录。" : ""
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSize(14)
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
                    onActivated: loginPage.pageModel.answerTakeover(false)
                }

                HomeActionButton {
                    objectName: "login-takeover-accept"
                    text: "强制接管"
                    filled: true
                    onActivated: loginPage.pageModel.answerTakeover(true)
                }
            }
        }
    }
}
