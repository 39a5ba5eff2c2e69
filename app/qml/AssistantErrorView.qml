import QtQuick
import Vandrel

// What the page shows when the assistant of the signed-in identity could not start: the user
// may try again or sign out.
Rectangle {
    id: view

    // False for an identity that offers no sign-out: the button is left out.
    property bool signOutAvailable: true

    signal retry()
    signal signOut()

    objectName: "assistant-error-view"
    color: Theme.pageBackground

    Column {
        id: column

        anchors.centerIn: parent
        width: Math.min(Theme.statusPageMaxWidth, view.width)
        padding: Theme.spacingXl
        spacing: 0

        LineIcon {
            objectName: "assistant-error-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.statusIcon
            height: Theme.statusIcon
            kind: "error"
            color: Theme.error
        }

        Item {
            width: 1
            height: Theme.spacingL
        }

        Text {
            objectName: "assistant-error-title"
            width: column.width - 2 * column.padding
            horizontalAlignment: Text.AlignHCenter
            text: "助手加载失败"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 20 * Theme.fontScale
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }

        Item {
            width: 1
            height: Theme.spacingS
        }

        Text {
            objectName: "assistant-error-hint"
            width: column.width - 2 * column.padding
            horizontalAlignment: Text.AlignHCenter
            text: "请检查网络连接后重试，或退出登录后重新登录。"
            textFormat: Text.PlainText
            color: Theme.hintText
            font.pixelSize: 14 * Theme.fontScale
            lineHeight: 1.5
            wrapMode: Text.Wrap
        }

        Item {
            width: 1
            height: Theme.spacingXl
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingM

            HomeActionButton {
                objectName: "assistant-error-retry"
                text: "重试"
                filled: true
                onActivated: view.retry()
            }

            HomeActionButton {
                objectName: "assistant-error-sign-out"
                visible: view.signOutAvailable
                text: "退出登录"
                icon: "signOut"
                onActivated: view.signOut()
            }
        }
    }
}
