import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The composer's send button. The desktop card's is 76 x 44 with corner radius 6 in the deep
// accent; the mobile bar's is 56 x 38 with radius 9, centred in a 60 x 44 slot, in the accent.
// It shows "发送", or a small white spinner while a send runs; a button that cannot send is
// grey. Its accessible name is "发送", or "正在发送" while sending.
AbstractButton {
    id: root

    property bool desktopStyle: true
    property bool busy: false
    property string label: "发送"

    objectName: "composer-send"
    implicitWidth: root.desktopStyle ? 76 : 60
    implicitHeight: 44
    focusPolicy: root.enabled ? Qt.TabFocus : Qt.NoFocus

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    // Enter acts as Space does, like every other control of the views.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Item {
        Rectangle {
            objectName: "composer-send-face"
            anchors.centerIn: parent
            width: root.desktopStyle ? 76 : 56
            height: root.desktopStyle ? 44 : 38
            radius: root.desktopStyle ? 6 : 9
            // While a send runs the face keeps the accent, so its white spinner shows.
            color: root.enabled || root.busy ? (root.desktopStyle ? Theme.primaryDeep : Theme.primary)
                                : (root.desktopStyle ? Theme.disabledFill : Theme.composerMobileSendDisabled)
            opacity: root.down ? 0.85 : 1
            border.width: root.visualFocus ? 2 : 0
            border.color: Theme.textPrimary
        }
    }

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !root.busy
            text: "发送"
            textFormat: Text.PlainText
            font.pixelSize: (root.desktopStyle ? 13 : 14) * Theme.fontScale
            font.weight: Font.DemiBold
            color: root.enabled ? Theme.onPrimary : Theme.composerGlyphGrey
        }

        LineIcon {
            objectName: "composer-send-spinner"
            anchors.centerIn: parent
            visible: root.busy
            width: 16
            height: 16
            kind: "spinner"
            color: Theme.onPrimary
        }
    }
}
