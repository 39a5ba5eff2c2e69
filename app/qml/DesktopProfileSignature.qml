import QtQuick
import Vandrel

// The personal signature on the profile card: one line that opens the editor when the session
// can save it, or the editor itself (the field with its clear button, the message and counter,
// "取消" and "保存").
Item {
    id: section

    property DesktopProfileCardState cardState: null
    readonly property bool ready: cardState !== null
    readonly property bool editing: ready && cardState.editing

    implicitHeight: editing ? editor.implicitHeight : 44
    height: implicitHeight

    // The hidden field takes the keyboard with it: it goes back to the line that opened the
    // editor, so the card keeps it (Escape still closes the card, Enter edits again).
    onEditingChanged: if (!editing && line.activeFocusOnTab) line.forceActiveFocus()

    Rectangle {
        id: line

        objectName: "desktop-profile-card-signature"
        visible: !section.editing
        width: parent.width
        height: 44
        radius: Theme.radiusM
        color: lineHover.hovered && section.ready && section.cardState.canEditSignature ? Theme.hoverFill
                                                                                       : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: section.ready && section.cardState.canEditSignature

        Accessible.role: section.ready && section.cardState.canEditSignature ? Accessible.Button
                                                                              : Accessible.StaticText
        Accessible.name: section.ready ? section.cardState.signatureAccessibleName : ""
        Accessible.onPressAction: if (section.ready) section.cardState.startSignatureEdit()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                section.cardState.startSignatureEdit()
                event.accepted = true
            }
        }

        HoverHandler {
            id: lineHover
            enabled: section.ready && section.cardState.canEditSignature
            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            enabled: section.ready && section.cardState.canEditSignature
            onTapped: section.cardState.startSignatureEdit()
        }

        Text {
            anchors.left: parent.left
            anchors.right: editIcon.visible ? editIcon.left : parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: section.ready && section.cardState.savedSignature !== "" ? section.cardState.savedSignature
                                                                            : "添加个性签名"
            textFormat: Text.PlainText
            color: section.ready && section.cardState.savedSignature !== "" ? Theme.textPrimary : Theme.hintText
            font.pixelSize: 13 * Theme.fontScale
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        AccountIcon {
            id: editIcon

            objectName: "desktop-profile-card-signature-edit-icon"
            visible: section.ready && section.cardState.savedSignature !== "" && section.cardState.canEditSignature
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            kind: "edit"
            color: Theme.primary
        }
    }

    Column {
        id: editor

        visible: section.editing
        width: parent.width
        spacing: 6

        Rectangle {
            width: parent.width
            height: 36
            radius: Theme.radiusM
            color: Theme.background
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.primary : Theme.outline

            TextInput {
                id: field

                objectName: "desktop-profile-card-signature-field"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: clearButton.visible ? clearButton.left : parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                clip: true
                enabled: section.ready && !section.cardState.saving
                text: section.ready ? section.cardState.signatureText : ""
                color: Theme.textPrimary
                selectionColor: Theme.selection
                font.pixelSize: 13 * Theme.fontScale
                Accessible.role: Accessible.EditableText
                Accessible.name: "个性签名"
                Accessible.description: "介绍一下自己"

                onTextEdited: section.cardState.signatureText = text
                onVisibleChanged: if (visible) forceActiveFocus()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Escape) {
                        section.cardState.cancelSignatureEdit()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        // A composing input method keeps the key.
                        if (field.inputMethodComposing)
                            return
                        section.cardState.saveSignature(false)
                        event.accepted = true
                    }
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: field.text === "" && !field.inputMethodComposing
                    text: "介绍一下自己"
                    textFormat: Text.PlainText
                    color: Theme.hintText
                    font.pixelSize: 13 * Theme.fontScale
                }
            }

            Rectangle {
                id: clearButton

                objectName: "desktop-profile-card-signature-clear"
                visible: field.text !== ""
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                radius: 12
                enabled: section.ready && !section.cardState.saving
                opacity: enabled ? 1 : 0.5
                color: clearHover.hovered ? Theme.hoverFill : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "清空个性签名"
                Accessible.onPressAction: if (enabled) section.cardState.clearSignatureText()

                HoverHandler {
                    id: clearHover
                }

                ExclusiveTapHandler {
                    enabled: clearButton.enabled
                    onTapped: section.cardState.clearSignatureText()
                }

                AccountIcon {
                    objectName: "account-icon"
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    kind: "close"
                    color: Theme.textSecondary
                }
            }
        }

        Item {
            width: parent.width
            height: Math.max(message.implicitHeight, counter.implicitHeight)

            Text {
                id: message

                objectName: "desktop-profile-card-signature-error"
                anchors.left: parent.left
                anchors.right: counter.left
                anchors.rightMargin: 6
                text: section.ready ? section.cardState.editorMessage : ""
                textFormat: Text.PlainText
                color: Theme.error
                font.pixelSize: 11 * Theme.fontScale
                elide: Text.ElideRight
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Text {
                id: counter

                objectName: "desktop-profile-card-signature-counter"
                anchors.right: parent.right
                text: section.ready ? section.cardState.counterText : ""
                textFormat: Text.PlainText
                color: section.ready && section.cardState.signatureValid ? Theme.hintText : Theme.error
                font.pixelSize: 11 * Theme.fontScale
            }
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacingS

            HomeActionButton {
                objectName: "desktop-profile-card-signature-cancel"
                implicitHeight: 32
                text: "取消"
                enabled: section.ready && !section.cardState.saving
                onActivated: section.cardState.cancelSignatureEdit()
            }

            HomeActionButton {
                objectName: "desktop-profile-card-signature-save"
                implicitHeight: 32
                filled: true
                text: section.ready && section.cardState.saving ? "" : "保存"
                icon: section.ready && section.cardState.saving ? "spinner" : ""
                enabled: section.ready && !section.cardState.saving && section.cardState.signatureValid
                onActivated: section.cardState.saveSignature(field.inputMethodComposing)
            }
        }
    }
}
