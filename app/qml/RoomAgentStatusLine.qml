import QtQuick
import Vandrel

// One agent status line under a message, 44 in on the avatar's side: a small spinner while the
// agent thinks, waits or runs, the status, and "重试 Agent" where the run may be retried.
Item {
    id: root

    property bool mine: false
    // {key, text, spinner, retryInvocationId}
    property var line: ({})

    signal retryRequested(string invocationId)

    implicitHeight: content.implicitHeight + 8
    objectName: root.line.key

    Row {
        id: content

        x: root.mine ? root.width - 44 - width : 44
        spacing: 0

        RoomIcon {
            visible: root.line.spinner === true
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            kind: "spinner"
        }

        Item {
            visible: root.line.spinner === true
            width: 5
            height: 1
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.line.text === undefined ? "" : root.line.text
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 11 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            visible: retry.visible
            width: 8
            height: 1
        }

        RoomTextAction {
            id: retry

            objectName: "room-invocation-retry:" + root.line.retryInvocationId
            visible: root.line.retryInvocationId !== undefined && root.line.retryInvocationId !== ""
            anchors.verticalCenter: parent.verticalCenter
            label: "重试 Agent"
            textColor: "#c25e3f"
            pixelSize: 11
            onActivated: root.retryRequested(root.line.retryInvocationId)
        }
    }
}
