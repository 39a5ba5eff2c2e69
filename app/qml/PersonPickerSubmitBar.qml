import QtQuick
import Vandrel

// What ends a selection: in group mode the optional title field and the create action, in the
// member-adding mode the add action; beside them "已选 N 人". `stacked` puts everything under
// each other at full width (the selected pane), else the count and the action share a line
// under the title (the single column).
Column {
    id: bar

    property PersonPickerPageModel pickerModel: null
    property bool stacked: false

    readonly property bool groupMode: bar.pickerModel !== null && bar.pickerModel.mode === "group"
    readonly property bool busy: bar.pickerModel !== null && bar.pickerModel.busy

    spacing: Theme.spacingS

    PersonPickerTitleField {
        visible: bar.groupMode
        width: parent.width
        enabled: !bar.busy
        text: bar.pickerModel ? bar.pickerModel.groupTitle : ""
        onEdited: text => bar.pickerModel.editGroupTitle(text)
    }

    Item {
        width: parent.width
        height: bar.stacked ? (count.visible ? count.implicitHeight : 0) : action.implicitHeight

        Text {
            id: count

            objectName: "picker-selected-count"
            visible: !bar.stacked
            anchors.verticalCenter: parent.verticalCenter
            text: "已选 " + (bar.pickerModel ? bar.pickerModel.selectedCount : 0) + " 人"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
        }

        PersonPickerSubmitButton {
            id: action

            visible: !bar.stacked
            anchors.right: parent.right
            objectName: bar.groupMode ? "picker-create-group" : "picker-management-submit"
            text: bar.groupMode ? "创建" : "添加"
            label: bar.groupMode ? "创建群聊" : "添加所选成员"
            busy: bar.busy
            enabled: bar.pickerModel !== null
                     && (bar.groupMode ? bar.pickerModel.canCreateGroup : bar.pickerModel.canSubmitMembers)
            onActivated: bar.groupMode ? bar.pickerModel.createGroup() : bar.pickerModel.submitMembers()
        }
    }

    PersonPickerSubmitButton {
        visible: bar.stacked
        width: parent.width
        objectName: bar.groupMode ? "picker-create-group" : "picker-management-submit"
        text: bar.groupMode ? "创建" : "添加"
        label: bar.groupMode ? "创建群聊" : "添加所选成员"
        busy: bar.busy
        enabled: bar.pickerModel !== null
                 && (bar.groupMode ? bar.pickerModel.canCreateGroup : bar.pickerModel.canSubmitMembers)
        onActivated: bar.groupMode ? bar.pickerModel.createGroup() : bar.pickerModel.submitMembers()
    }
}
