import QtQuick
import Vandrel

// A bar under the room's header: the error of a failed load or command with "重试" at its end
// ("info", on the warning tint), or why the room stopped ("fatal", on the alert tint, without a
// retry).
Rectangle {
    id: banner

    property string text
    // "error" or "fatal".
    property string kind: "error"
    readonly property bool retryable: banner.kind === "error"

    signal retryRequested()

    height: visible ? Math.max(36, message.implicitHeight + 2 * Theme.spacingS) : 0
    // The tints lie at 10 % over the page colour.
    color: banner.kind === "fatal" ? "#f7e5e2" : "#f7eede"

    RoomIcon {
        id: icon

        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        kind: banner.kind === "fatal" ? "error" : "info"
        color: banner.kind === "fatal" ? "#ff5f57" : "#b8860b"
    }

    Text {
        id: message

        anchors.left: icon.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: retry.visible ? retry.left : parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: banner.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    RoomTextAction {
        id: retry

        objectName: banner.objectName + "-retry"
        visible: banner.retryable
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        label: "重试"
        textColor: "#c25e3f"
        onActivated: banner.retryRequested()
    }
}
