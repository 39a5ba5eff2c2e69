import QtQuick
import Vandrel

// The selected people of the selected pane, one row each.
ListView {
    id: list

    property PersonPickerPageModel pickerModel: null

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: list.pickerModel ? list.pickerModel.selectedRows : null
}
