import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// A yes-or-no question of the room's group management, over the item it is parented to (the
// information panel on the desktop): "取消" answers no, the second button names the action and
// answers yes; Esc, and a tap outside where that is allowed, answer no. Enter answers no too:
// the action itself takes its own button.
ModalLayer {
    id: dialog

    // The question is being asked.
    property bool asking: false
    property string title
    property string text
    property string yesText
    property bool danger: false
    property bool closesOnOutside: true
    property string keyPrefix: "room-confirm"

    signal answered(bool yes)

    function answer(yes) {
        if (!dialog.asking)
            return
        dialog.answered(yes)
    }

    objectName: dialog.keyPrefix + "-dialog"
    anchors.centerIn: parent
    width: Math.min(360, (parent ? parent.width : 360) - 2 * Theme.spacingL)
    padding: Theme.spacingXl
    modal: true
    focus: true
    // Follows the question; a binding on `visible` would be broken by the first Esc.
    onAskingChanged: {
        if (dialog.asking)
            dialog.open()
        else
            dialog.close()
    }
    Component.onCompleted: if (dialog.asking) dialog.open()
    closePolicy: dialog.closesOnOutside ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.CloseOnEscape

    onClosed: dialog.answer(false)

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        radius: Theme.radiusL
        color: Theme.background
    }

    Column {
        width: parent ? parent.width : 0
        spacing: Theme.spacingM
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Accessible.description: dialog.text

        Keys.onReturnPressed: dialog.answer(false)
        Keys.onEnterPressed: dialog.answer(false)

        Text {
            objectName: dialog.keyPrefix + "-title"
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            font.pixelSize: 17 * Theme.fontScale
            font.weight: Font.Bold
        }

        Text {
            objectName: dialog.keyPrefix + "-text"
            width: parent.width
            text: dialog.text
            textFormat: Text.PlainText
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            lineHeight: 1.4
            font.pixelSize: 14 * Theme.fontScale
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacingS

            HomeActionButton {
                objectName: dialog.keyPrefix + "-no"
                text: "取消"
                onActivated: dialog.answer(false)
            }

            PressSurface {
                objectName: dialog.keyPrefix + "-yes"
                implicitWidth: Math.max(Theme.dialogButtonMinWidth, yesLabel.implicitWidth + 2 * Theme.spacingL)
                implicitHeight: Theme.hitTarget
                width: implicitWidth
                height: implicitHeight
                radius: Theme.radiusM
                color: dialog.danger ? Theme.error : Theme.inkFill
                Accessible.name: dialog.yesText
                onActivated: dialog.answer(true)

                Text {
                    id: yesLabel

                    anchors.centerIn: parent
                    text: dialog.yesText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.Medium
                }
            }
        }
    }
}
