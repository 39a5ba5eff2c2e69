import QtQuick
import Vandrel

// A bar under the room's header telling what went wrong, in the alert red on its tint; with
// "重试" where the failure can be retried.
Rectangle {
    id: banner

    property string text
    property bool retryable: true

    signal retryRequested()

    height: visible ? Math.max(40, message.implicitHeight + 2 * Theme.spacingS) : 0
    color: Theme.errorTint

    Text {
        id: message

        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.right: retry.visible ? retry.left : parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: banner.text
        wrapMode: Text.Wrap
        color: Theme.error
        font.pixelSize: 13 * Theme.fontScale
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    PressSurface {
        id: retry

        objectName: banner.objectName + "-retry"
        visible: banner.retryable
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: retryLabel.implicitWidth + 2 * Theme.spacingM
        height: 28
        radius: 14
        color: "transparent"
        border.width: activeFocus ? 2 : 1
        border.color: Theme.error
        Accessible.name: "重试"
        onActivated: banner.retryRequested()

        Text {
            id: retryLabel

            anchors.centerIn: parent
            text: "重试"
            color: Theme.error
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.Medium
        }
    }
}
