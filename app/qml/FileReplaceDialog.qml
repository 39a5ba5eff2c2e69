import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The question before a save replaces a file of the same name, over a 32 % black veil. Only
// "替换" replaces: "取消", Esc, Enter and a press outside keep the file there and answer no.
// Made and opened by the save dialog's code over the window's content, which waits for
// `answered`.
ModalLayer {
    id: dialog

    // The name of the file that is there, as the save dialog chose it.
    property string fileName
    property bool asked: false

    // Once, with the user's answer; the dialog then closes.
    signal answered(bool replace)

    function answer(replace) {
        if (dialog.asked)
            return
        dialog.asked = true
        dialog.answered(replace)
        dialog.close()
    }

    objectName: "file-replace-dialog"
    anchors.centerIn: parent
    width: Math.min(Theme.dialogMaxWidth, (dialog.parent ? dialog.parent.width : Theme.dialogMaxWidth) - 2 * Theme.spacingXl)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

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
        Accessible.name: "替换文件"
        Accessible.description: title.text + " " + body.text

        Keys.onReturnPressed: dialog.answer(false)
        Keys.onEnterPressed: dialog.answer(false)

        Text {
            id: title

            objectName: "file-replace-dialog-title"
            width: parent.width
            text: "“" + dialog.fileName + "”已存在"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: 18 * Theme.fontScale
            font.weight: Font.Bold
        }

        Text {
            id: body

            objectName: "file-replace-dialog-text"
            width: parent.width
            text: "要替换它吗？替换后，原来的文件将被覆盖，无法找回。"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            lineHeight: 1.5
            wrapMode: Text.Wrap
        }

        Item {
            width: parent.width
            height: Theme.spacingS
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacingS

            HomeActionButton {
                objectName: "file-replace-dialog-keep"
                text: "取消"
                onActivated: dialog.answer(false)
            }

            PressSurface {
                objectName: "file-replace-dialog-replace"
                implicitWidth: Math.max(Theme.dialogButtonMinWidth, replaceLabel.implicitWidth + 2 * Theme.spacingL)
                implicitHeight: Theme.hitTarget
                width: implicitWidth
                height: implicitHeight
                radius: Theme.radiusM
                color: Theme.error
                Accessible.name: "替换"
                onActivated: dialog.answer(true)

                Text {
                    id: replaceLabel

                    anchors.centerIn: parent
                    text: "替换"
                    textFormat: Text.PlainText
                    color: Theme.onPrimary
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.Medium
                }
            }
        }
    }
}
