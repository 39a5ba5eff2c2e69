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

    // Removes the one at `index`; when its remove button had the keyboard, the keyboard moves to
    // the remove button now at that place (the next one), else to the one before, else past
    // the emptied list: the removed button would take it with it to nothing.
    function removeAt(index: int, principal: string, hadKeyboard: bool) {
        if (!strip.pickerModel)
            return
        strip.pickerModel.removeSelected(principal)
        if (hadKeyboard) {
            keyboardAfterRemoval.index = index
            keyboardAfterRemoval.restart()
        }
    }

    // Once the list has laid out its rows without the removed one.
    Timer {
        id: keyboardAfterRemoval

        property int index: 0

        interval: 0
        onTriggered: strip.settleKeyboard(keyboardAfterRemoval.index)
    }

    function settleKeyboard(index: int) {
        const at = Math.min(index, strip.count - 1)
        if (at >= 0) {
            strip.positionViewAtIndex(at, ListView.Contain)
            const item = strip.itemAtIndex(at) as PersonPickerChip
            if (item) {
                item.focusRemove()
                return
            }
        }
        const next = strip.nextItemInFocusChain(true)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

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
