import QtQuick
import Vandrel

// One row of a PersonPickerList, shown by its kind: a person, a department, an inline state or a
// section's heading. The visible part carries the row's key.
Item {
    id: row

    required property int index
    required property string kind
    required property string key
    required property string principal
    required property string displayName
    required property string department
    required property string avatarUrl
    required property string failureCode
    required property string note
    required property bool picked
    required property bool disabled
    required property bool checkable
    required property bool chevron
    required property string departmentId
    required property string name
    required property string pathText
    required property bool selected
    required property bool selectable
    required property string text
    required property string icon
    required property string action
    required property string actionKey
    required property string accessibleName

    readonly property PersonPickerList list: ListView.view as PersonPickerList

    width: row.list ? row.list.width : 0
    height: row.kind === "person" ? person.implicitHeight
          : row.kind === "department" ? department.implicitHeight
          : row.kind === "state" ? state.implicitHeight : section.implicitHeight

    PersonPickerPersonRow {
        id: person

        objectName: row.kind === "person" ? row.key : ""
        visible: row.kind === "person"
        width: parent.width
        height: parent.height
        principal: row.principal
        displayName: row.displayName
        department: row.department
        avatarUrl: row.avatarUrl
        failureCode: row.failureCode
        note: row.note
        picked: row.picked
        disabled: row.disabled
        checkable: row.checkable
        chevron: row.chevron
        accessibleName: row.accessibleName
        onActivated: {
            if (row.list && row.list.pickerModel)
                row.list.pickerModel.activatePerson(row.list.listName, row.index)
        }
    }

    PersonPickerDepartmentRow {
        id: department

        objectName: row.kind === "department" ? row.key : ""
        visible: row.kind === "department"
        width: parent.width
        height: parent.height
        departmentId: row.departmentId
        name: row.name
        pathText: row.pathText
        selected: row.selected
        selectable: row.selectable
        disabled: row.disabled
        selectLabel: row.text
        openLabel: row.accessibleName
        onOpenRequested: {
            if (row.list && row.list.pickerModel)
                row.list.pickerModel.openDepartment(row.index)
        }
        onToggleRequested: {
            if (row.list && row.list.pickerModel)
                row.list.pickerModel.toggleDepartment(row.index)
        }
    }

    PersonPickerInlineState {
        id: state

        objectName: row.kind === "state" ? row.key : ""
        visible: row.kind === "state"
        width: parent.width
        text: row.text
        icon: row.icon
        actionKey: row.actionKey
        onActionRequested: {
            if (row.list && row.list.pickerModel)
                row.list.pickerModel.runRowAction(row.action)
        }
    }

    PersonPickerSectionLabel {
        id: section

        objectName: row.kind === "section" ? row.key : ""
        visible: row.kind === "section"
        width: parent.width
        text: row.text
    }
}
