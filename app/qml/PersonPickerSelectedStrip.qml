import QtQuick
import Vandrel

// The selected people of the single-column layout as a row of chips; "尚未选择成员" when nobody
// is selected.
ListView {
    id: strip

    property PersonPickerPageModel pickerModel: null

    objectName: "picker-selected-strip"
    implicitHeight: 40
    orientation: ListView.Horizontal
    spacing: Theme.spacingS
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: strip.pickerModel ? strip.pickerModel.selectedRows : null

    Text {
        objectName: "picker-selected-none"
        anchors.verticalCenter: parent.verticalCenter
        visible: strip.count === 0
        text: "尚未选择成员"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
