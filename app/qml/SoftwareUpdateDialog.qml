import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The software update dialog over a dimmed window: made when the account menu opens it and
// gone when it closes, so each opening starts without a pending request. A tap outside, Esc and
// the close button close it; its one button asks the host to check, download or install now.
Item {
    id: host

    property DesktopAccountDialogs dialogs: null
    // For tests; the desktop's own setting otherwise.
    property alias dialogState: dialogState

    SoftwareUpdateDialogState {
        id: dialogState

        controller: host.dialogs ? host.dialogs.updateController : null
    }

    // The dialog goes with the loader that made it: released after its close has finished.
    function release() {
        if (host.dialogs)
            host.dialogs.closeSoftwareUpdate()
    }

    Timer {
        id: releaseTimer

        interval: 0
        onTriggered: host.release()
    }

    Component.onCompleted: popup.open()

    ModalLayer {
        id: popup

        objectName: "software-update-popup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(480, (parent ? parent.width : 480) - 2 * Theme.spacingXl)
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

        onClosed: releaseTimer.start()

        T.Overlay.modal: Rectangle {
            objectName: "software-update-scrim"
            color: "#47181614"
        }

        background: Rectangle {
            objectName: "software-update-dialog"
            radius: 16
            color: Theme.background
        }

        contentItem: SoftwareUpdatePanel {
            dialogState: dialogState
            onCloseRequested: popup.close()
        }
    }
}
