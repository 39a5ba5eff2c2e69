import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The signed-in user's profile card over a 32 % black veil: made when the account menu opens it
// and gone when it closes, which releases the signature draft's lease. A click on the veil
// closes it. The avatar change's messages show as the window's snack bar.
Item {
    id: host

    property DesktopAccountDialogs dialogs: null
    property DesktopShellInputs inputs: null
    property alias cardState: cardState

    DesktopProfileCardState {
        id: cardState

        inputs: host.inputs
        // The draft lease goes to the registry of the scope around the card.
        scopeItem: host
    }

    // The card goes with the loader that made it: released after its close has finished.
    function release() {
        if (host.dialogs)
            host.dialogs.closeProfileCard()
    }

    Timer {
        id: releaseTimer

        interval: 0
        onTriggered: host.release()
    }

    Component.onCompleted: popup.open()
    Component.onDestruction: cardState.dispose()

    ModalLayer {
        id: popup

        objectName: "desktop-profile-card-popup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 280
        height: Math.min(implicitHeight, (parent ? parent.height : implicitHeight) - 96)
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

        onClosed: {
            cardState.dispose()
            releaseTimer.start()
        }

        T.Overlay.modal: Rectangle {
            objectName: "desktop-profile-card-scrim"
            color: "#52000000"
        }

        background: Rectangle {
            objectName: "desktop-profile-card"
            radius: 18
            color: Theme.background
            border.width: 1
            border.color: Theme.divider
        }

        contentItem: DesktopProfileCardPanel {
            cardState: cardState
            onCloseRequested: popup.close()
        }
    }

    Rectangle {
        objectName: "desktop-profile-card-notice"
        parent: T.Overlay.overlay
        visible: cardState.notice !== ""
        z: 10
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        anchors.bottomMargin: 32
        width: noticeText.implicitWidth + 2 * Theme.spacingL
        height: 40
        radius: Theme.radiusM
        color: Theme.inkFill

        Text {
            id: noticeText

            anchors.centerIn: parent
            text: cardState.notice
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
