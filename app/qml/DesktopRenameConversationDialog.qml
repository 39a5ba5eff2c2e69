import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// "重命名会话" over a 32 % black veil: one field holding the current title, all of it selected
// and focused; at most 24 characters. "保存" and Enter take the trimmed text while it is not
// empty; "取消", Esc and a press outside leave the title as it was.
ModalLayer {
    id: dialog

    property string conversationId
    property string initialTitle
    readonly property bool canSave: field.text.trim() !== ""

    // The trimmed new title, after the dialog has closed with one.
    signal accepted(string conversationId, string title)

    function openFor(id: string, title: string) {
        dialog.conversationId = id
        dialog.initialTitle = title
        field.text = title
        dialog.open()
    }

    function save() {
        if (!dialog.canSave)
            return
        const id = dialog.conversationId
        const title = field.text.trim()
        dialog.close()
        dialog.accepted(id, title)
    }

    objectName: "desktop-assistant-rename-dialog-popup"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    onClosed: field.text = ""

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "desktop-assistant-rename-dialog"
        radius: 16
        color: Theme.background
    }

    Column {
        width: dialog.availableWidth
        spacing: Theme.spacingL
        Accessible.role: Accessible.Dialog
        Accessible.name: "重命名会话"

        Text {
            text: "重命名会话"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 18 * Theme.fontScale
            font.weight: Font.Bold
        }

        TextField {
            id: field

            objectName: "desktop-assistant-rename-field"
            width: Math.max(400, implicitWidth)
            maximumLength: 24
            selectByMouse: true
            color: Theme.textPrimary
            selectionColor: Theme.selection
            selectedTextColor: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            leftPadding: Theme.spacingM
            rightPadding: Theme.spacingM
            topPadding: 10
            bottomPadding: 10
            Accessible.name: "会话标题"
            background: Rectangle {
                radius: 10
                color: Theme.background
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.primary : Theme.outline
            }
            Keys.onReturnPressed: dialog.save()
            Keys.onEnterPressed: dialog.save()
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacingS

            HomeActionButton {
                objectName: "desktop-assistant-rename-cancel"
                text: "取消"
                onActivated: dialog.close()
            }

            HomeActionButton {
                objectName: "desktop-assistant-rename-save"
                text: "保存"
                filled: true
                enabled: dialog.canSave
                onActivated: dialog.save()
            }
        }
    }
}
