import QtQuick
import Vandrel

// The sign-in screen from 900 wide: the brand column on the left, the form centred in the
// scrollable space beside it.
Item {
    id: desktopLayout

    required property LoginPageModel model
    required property int maxFormWidth
    readonly property Item accountField: desktopLoginForm.accountField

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

            LoginAppAvatar {
                width: 52
                height: 52
                radius: 13
            }

            Text {
                text: "VandrelAI"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 20 * Theme.fontScale
                font.weight: Font.Bold
            }

            Text {
                text: "你的智能业务助手"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 14 * Theme.fontScale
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
                width: Math.min(desktopLayout.maxFormWidth, desktopScroller.width - 2 * Theme.spacingXl)
                x: (desktopScroller.width - width) / 2
                y: Math.max(Theme.spacingXl, (desktopScroller.height - height) / 2)
                spacing: Theme.spacingXl

                LoginHeading {
                    width: parent.width
                    model: desktopLayout.model
                }

                LoginForm {
                    id: desktopLoginForm

                    width: parent.width
                    model: desktopLayout.model
                }
            }
        }
    }
}
