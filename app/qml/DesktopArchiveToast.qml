import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The short confirmation after an archive, on the window's top layer: a white card centred 72
// pixels below the window's top with a green check, the message and a close button. It shows
// while `message` is not empty; the sidebar's notice clears it after 2200 ms or on close.
Popup {
    id: toast

    property string message

    signal dismissRequested()

    objectName: "desktop-assistant-archive-toast-popup"
    parent: T.Overlay.overlay
    x: toast.parent ? Math.round((toast.parent.width - toast.width) / 2) : 0
    y: 72
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    visible: toast.message !== ""

    background: Item {
        GlassShadow {
            x: -extent
            y: -extent
            width: parent.width + 2 * extent
            height: parent.height + 2 * extent
            color: "#1F000000"
            blurRadius: 16
            offsetY: 6
            radius: 14
        }
    }

    Rectangle {
        id: card

        objectName: "desktop-assistant-archive-toast"
        implicitWidth: Math.min(360, row.implicitWidth + 16 + 6)
        implicitHeight: Math.max(54, row.implicitHeight + 16)
        radius: 14
        color: Theme.background
        border.width: 1
        border.color: Theme.divider
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toast.message

        Row {
            id: row

            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            DesktopHistoryIcon {
                objectName: "desktop-history-icon"
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                kind: "check"
                color: "#28c840"
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 360 - 16 - 6 - 22 - 34 - 2 * row.spacing)
                text: toast.message
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 14 * Theme.fontScale
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.ignored: true
            }

            Rectangle {
                objectName: "desktop-assistant-archive-toast-close"
                anchors.verticalCenter: parent.verticalCenter
                width: 34
                height: 34
                radius: 17
                color: closeHover.hovered ? Theme.darkTint : "transparent"
                border.width: activeFocus ? 2 : 0
                border.color: Theme.primary
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: toast.dismissRequested()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        toast.dismissRequested()
                        event.accepted = true
                    }
                }

                HoverHandler {
                    id: closeHover
                }

                ExclusiveTapHandler {
                    onTapped: toast.dismissRequested()
                }

                DesktopHistoryIcon {
                    objectName: "desktop-history-icon"
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    kind: "close"
                    color: Theme.textSecondary
                }
            }
        }
    }
}
