import QtQuick
import QtQuick.Layouts
import Vandrel

// The department view's content: the breadcrumbs, the select-all row (selection modes, an
// opened department and no query), and the list of departments, states and people.
ColumnLayout {
    id: content

    property PersonPickerPageModel pickerModel: null

    objectName: "picker-department-content"
    spacing: 0

    PersonPickerBreadcrumbs {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacingS
        Layout.preferredHeight: 44
        pickerModel: content.pickerModel
        delegate: PersonPickerBreadcrumb {}
    }

    Rectangle {
        id: selectAll

        objectName: "picker-select-all"
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        visible: content.pickerModel !== null && content.pickerModel.selectAllVisible
        color: hover.hovered ? Theme.hoverFill : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        enabled: content.pickerModel !== null && !content.pickerModel.busy
        activeFocusOnTab: visible && enabled

        Accessible.role: Accessible.Button
        Accessible.name: content.pickerModel ? content.pickerModel.selectAllAccessibleName : ""
        Accessible.selectable: true
        Accessible.selected: content.pickerModel !== null && content.pickerModel.selectAllSelected
        Accessible.onPressAction: if (selectAll.enabled) content.pickerModel.toggleSelectAll()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (selectAll.enabled)
                    content.pickerModel.toggleSelectAll()
                event.accepted = true
            }
        }

        HoverHandler {
            id: hover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: content.pickerModel.toggleSelectAll()
        }

        Rectangle {
            id: tick

            x: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            radius: 11
            readonly property bool on: content.pickerModel !== null && content.pickerModel.selectAllSelected
            color: tick.on ? Theme.primary : "transparent"
            border.width: tick.on ? 0 : 1.5
            border.color: Theme.outline

            PersonPickerIcon {
                anchors.centerIn: parent
                visible: tick.on
                width: 16
                height: 16
                kind: "check"
                color: Theme.onPrimary
            }
        }

        Text {
            id: allText

            anchors.left: tick.right
            anchors.leftMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            text: "全选"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 15 * Theme.fontScale
        }

        Text {
            anchors.left: allText.right
            anchors.leftMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: content.pickerModel ? content.pickerModel.selectAllNote : ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    PersonPickerList {
        objectName: "picker-department-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        pickerModel: content.pickerModel
        listName: "department"
        model: content.pickerModel ? content.pickerModel.departmentRows : null
        delegate: PersonPickerListRow {}
    }
}
