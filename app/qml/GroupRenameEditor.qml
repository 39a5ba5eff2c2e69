import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The group rename editor as a dialog at most 420 wide: the title field (its whole text
// selected on opening), the count of its characters out of 80, the last failed rename's
// message, "取消" and the save button ("保存", "重试" after a failure that may be retried, a
// spinner while a command runs). While a management command runs nothing closes it.
ModalLayer {
    id: editor

    property QtObject controller
    // The panel the editor was opened from: it binds the editor's draft lease.
    property RoomInfoState info

    // The editor ended: true when the new title took effect.
    signal done(bool renamed)

    objectName: "group-rename-editor"
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) - 2 * Theme.spacingL)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: editorState.busy ? Popup.NoAutoClose : (Popup.CloseOnPressOutside | Popup.CloseOnEscape)

    // A click outside and Esc are the cancel; refused while a command runs.
    onClosed: editorState.cancel()
    // The whole title is selected, so typing replaces it.
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }

    GroupRenameEditorState {
        id: editorState

        controller: editor.controller
        Component.onCompleted: if (editor.info) editor.info.prepareRenameEditor(editorState)
        onFinished: renamed => {
            editor.close()
            editor.done(renamed)
        }
    }

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        radius: 16
        color: Theme.background
    }

    Column {
        width: parent ? parent.width : 0
        spacing: Theme.spacingM
        Accessible.role: Accessible.Dialog
        Accessible.name: "修改群聊名称"

        Text {
            width: parent.width
            text: "修改群聊名称"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 17 * Theme.fontScale
            font.weight: Font.Bold
        }

        TextField {
            id: field

            // The text as last held within the limit.
            property string fittedText

            objectName: "group-rename-field"
            width: parent.width
            text: editorState.text
            placeholderText: "请输入群聊名称"
            enabled: !editorState.busy
            selectByMouse: true
            font.pixelSize: 15 * Theme.fontScale
            color: Theme.textPrimary
            Accessible.name: "群聊名称"
            background: Rectangle {
                radius: Theme.radiusM
                color: Theme.formSurface
                border.width: field.activeFocus ? 2 : 1
                border.color: editorState.errorText !== "" ? Theme.error : (field.activeFocus ? Theme.primary : Theme.outline)
            }
            onTextEdited: editorState.text = field.text
            // At most 80 characters as the counter counts them, an emoji counting as one.
            onTextChanged: {
                const fit = TextLimit.fit(field.fittedText, field.text, 80)
                if (fit.cursor >= 0) {
                    field.text = fit.text
                    field.cursorPosition = fit.cursor
                    editorState.text = field.text
                }
                field.fittedText = field.text
            }
            Keys.onReturnPressed: editorState.submit(field.inputMethodComposing)
            Keys.onEnterPressed: editorState.submit(field.inputMethodComposing)
        }

        Item {
            width: parent.width
            height: Math.max(errorLine.implicitHeight, counter.implicitHeight)

            Text {
                id: errorLine

                objectName: "group-rename-error"
                width: parent.width - counter.implicitWidth - Theme.spacingM
                text: editorState.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
                font.pixelSize: 12 * Theme.fontScale
            }

            Text {
                id: counter

                objectName: "group-rename-counter"
                anchors.right: parent.right
                text: editorState.counterText
                textFormat: Text.PlainText
                color: Theme.hintText
                font.pixelSize: 12 * Theme.fontScale
            }
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacingS

            HomeActionButton {
                objectName: "group-rename-cancel"
                text: "取消"
                enabled: !editorState.busy
                onActivated: editorState.cancel()
            }

            PressSurface {
                objectName: "group-rename-save"
                width: Math.max(Theme.dialogButtonMinWidth, saveText.implicitWidth + 2 * Theme.spacingL)
                height: Theme.hitTarget
                radius: Theme.radiusM
                enabled: editorState.canSave
                color: enabled || editorState.busy ? Theme.inkFill : Theme.disabledFill
                Accessible.name: editorState.busy ? "正在保存" : editorState.saveLabel
                onActivated: editorState.submit(false)

                Text {
                    id: saveText

                    visible: !editorState.busy
                    anchors.centerIn: parent
                    text: editorState.saveLabel
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.Medium
                }

                LineIcon {
                    visible: editorState.busy
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    kind: "spinner"
                    color: "white"
                    running: editorState.busy
                }
            }
        }
    }
}
