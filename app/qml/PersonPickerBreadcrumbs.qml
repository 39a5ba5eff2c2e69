import QtQuick
import Vandrel

// Where the department view stands: "通讯录" and each opened department, separated by small
// chevrons, scrolling sideways; a crumb jumps back to its depth.
ListView {
    id: crumbs

    property PersonPickerPageModel pickerModel: null

    objectName: "picker-department-breadcrumbs"
    implicitHeight: 44
    orientation: ListView.Horizontal
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: crumbs.pickerModel ? crumbs.pickerModel.breadcrumbs : []
    onCountChanged: positionViewAtEnd()
}
