import QtQuick
import Vandrel

// The sign-in screen below 900 wide: the mark and the heading above the form, which sits on
// a glass panel over the ambient background.
AmbientBackground {
    id: compactLayout

    required property LoginPageModel model
    required property int maxFormWidth
    readonly property Item accountField: compactForm.accountField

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

            width: Math.min(compactLayout.maxFormWidth, compactScroller.width - 2 * Theme.spacingXl)
            x: (compactScroller.width - width) / 2
            y: Math.max(Theme.spacingXl, (compactScroller.height - height) / 2)
            spacing: Theme.spacingL

            LoginAppAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: 16
            }

            LoginHeading {
                width: parent.width
                model: compactLayout.model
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

                    model: compactLayout.model
                    width: compactColumn.width - 40
                }
            }
        }
    }
}
