import QtQuick
import Vandrel

// The group's title, optional: at most 80 characters; left empty, the members make the title.
Rectangle {
    id: field

    property string text

    signal edited(string text)

    objectName: "picker-group-title"
    implicitHeight: 40
    radius: Theme.radiusM
    color: field.enabled ? Theme.background : Theme.disabledFill
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? Theme.primary : Theme.outline

    TextInput {
        id: input

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: field.text
        maximumLength: 80
        clip: true
        color: Theme.textPrimary
        selectionColor: Theme.selection
        selectedTextColor: Theme.textPrimary
        font.pixelSize: 14 * Theme.fontScale
        enabled: field.enabled
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: "群名称，选填"
        onTextEdited: field.edited(text)
    }

    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0
        text: "群名称（选填，留空按成员生成）"
        textFormat: Text.PlainText
        color: Theme.hintText
        elide: Text.ElideRight
        font.pixelSize: 14 * Theme.fontScale
        Accessible.ignored: true
    }
}
