import QtQuick
import Vandrel

// The picker's one-line search field: a search icon, the hint while empty, and a small spinner
// while a search runs. Only the user's own edits are reported; the text shown follows `text`.
Rectangle {
    id: field

    property string text
    property string hint
    property bool searching: false
    property string spinnerKey: "picker-search-loading"

    // The field is its focus scope's focused item: it takes the keyboard whenever the scope does.
    property alias inputFocus: input.focus

    signal edited(string text)

    implicitHeight: 40
    radius: Theme.radiusM
    color: field.enabled ? Theme.pageBackground : Theme.disabledFill
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? Theme.primary : Theme.divider

    PersonPickerIcon {
        id: glass

        objectName: "picker-search-icon"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconS
        height: Theme.iconS
        kind: "search"
        color: Theme.textSecondary
    }

    TextInput {
        id: input

        objectName: "picker-search-input"
        anchors.left: glass.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: spinner.visible ? spinner.left : parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: field.text
        clip: true
        color: Theme.textPrimary
        selectionColor: Theme.selection
        selectedTextColor: Theme.textPrimary
        font.pixelSize: 14 * Theme.fontScale
        enabled: field.enabled
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: field.hint
        onTextEdited: field.edited(text)
    }

    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0
        text: field.hint
        textFormat: Text.PlainText
        color: Theme.hintText
        elide: Text.ElideRight
        font.pixelSize: 14 * Theme.fontScale
        Accessible.ignored: true
    }

    LineIcon {
        id: spinner

        objectName: field.spinnerKey
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        visible: field.searching
        width: 16
        height: 16
        kind: "spinner"
        color: Theme.primary
        Accessible.role: Accessible.Indicator
        Accessible.name: "正在搜索"
    }
}
