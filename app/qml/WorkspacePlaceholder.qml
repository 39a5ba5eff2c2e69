import QtQuick
import Vandrel

// Stands in for the desktop workspace of a signed-in identity until the workspace itself
// arrives: who is signed in, and the way out.
Rectangle {
    id: placeholder

    // "AI 助手" or "你的服装经营智能助手", as the home page chooses for the provider.
    property string title
    property string displayName
    property string accountLabel
    // False for an identity that offers no sign-out: the button is left out.
    property bool signOutAvailable: true

    signal signOut()

    objectName: "workspace-placeholder"
    color: Theme.pageBackground

    Rectangle {
        id: card

        objectName: "workspace-placeholder-card"
        anchors.centerIn: parent
        width: Math.min(Theme.statusPageMaxWidth, placeholder.width - 2 * Theme.spacingXl)
        height: column.implicitHeight
        radius: Theme.radiusL
        color: Theme.background
        border.width: 1
        border.color: Theme.divider

        Column {
            id: column

            width: parent.width
            padding: Theme.spacingXl + Theme.spacingS
            spacing: 0

            Rectangle {
                objectName: "workspace-placeholder-avatar"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: 16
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

            Item {
                width: 1
                height: Theme.spacingL
            }

            Text {
                objectName: "workspace-placeholder-title"
                width: column.width - 2 * column.padding
                horizontalAlignment: Text.AlignHCenter
                text: placeholder.title
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: Theme.fontSize(22)
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }

            Item {
                width: 1
                height: Theme.spacingXl
            }

            Rectangle {
                width: column.width - 2 * column.padding
                height: 1
                color: Theme.divider
            }

            Item {
                width: 1
                height: Theme.spacingL
            }

            Text {
                objectName: "workspace-placeholder-name"
                width: column.width - 2 * column.padding
                horizontalAlignment: Text.AlignHCenter
                text: placeholder.displayName
                visible: text !== ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.textPrimary
                font.pixelSize: Theme.fontSize(16)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }

            Text {
                objectName: "workspace-placeholder-account"
                width: column.width - 2 * column.padding
                horizontalAlignment: Text.AlignHCenter
                topPadding: Theme.spacingXs
                text: placeholder.accountLabel
                visible: text !== ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSize(13)
                elide: Text.ElideRight
            }

            Item {
                width: 1
                height: Theme.spacingXl
            }

            HomeActionButton {
                objectName: "workspace-placeholder-sign-out"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: placeholder.signOutAvailable
                text: "退出登录"
                icon: "signOut"
                onActivated: placeholder.signOut()
            }
        }
    }
}
