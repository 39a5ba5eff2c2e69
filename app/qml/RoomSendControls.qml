import QtQuick
import Vandrel

// Beside my message while it is on its way or failed: "重发" once a send failed, the upload's
// cancel while a file goes up, and the clock of a send on its way.
Row {
    id: controls

    property string clientId
    property bool failed: false
    property bool pending: false
    property bool retryOffered: false
    property bool cancelOffered: false

    signal retryRequested()
    signal cancelRequested()

    RoomTextAction {
        objectName: "room-retry-" + controls.clientId
        visible: controls.failed && controls.retryOffered
        label: "重发"
        textColor: "#ff5f57"
        pixelSize: 13
        onActivated: controls.retryRequested()
    }

    Item {
        width: 4
        height: 1
        visible: controls.failed && controls.retryOffered
    }

    PressSurface {
        objectName: "room-file-cancel-" + controls.clientId
        visible: controls.pending && controls.cancelOffered
        width: 16
        height: 16
        color: "transparent"
        Accessible.name: "取消上传"
        onActivated: controls.cancelRequested()

        RoomIcon {
            anchors.fill: parent
            kind: "close"
        }
    }

    Item {
        width: 4
        height: 1
        visible: controls.pending && controls.cancelOffered
    }

    RoomIcon {
        objectName: "room-pending-clock"
        visible: controls.pending
        width: 12
        height: 12
        y: 2
        kind: "clock"
        Accessible.role: Accessible.Graphic
        Accessible.name: "发送中"
    }

    Item {
        width: 5
        height: 1
        visible: controls.pending
    }
}
