import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// A labelled stand-in for a screen the information panel opens that is not built here yet.
Popup {
    id: placeholder

    property string heading
    property string message

    anchors.centerIn: parent
    width: Math.min(320, (parent ? parent.width : 320) - 2 * Theme.spacingL)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        radius: Theme.radiusL
        color: Theme.background
    }

    contentItem: Column {
        spacing: Theme.spacingM
        Accessible.role: Accessible.Dialog
        Accessible.name: placeholder.heading

        Text {
            width: parent.width
            text: placeholder.heading
            color: Theme.textPrimary
            font.pixelSize: 16 * Theme.fontScale
            font.weight: Font.Bold
        }

        Text {
            width: parent.width
            text: placeholder.message
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
        }

        HomeActionButton {
            anchors.right: parent.right
            text: "知道了"
            onActivated: placeholder.close()
        }
    }
}
