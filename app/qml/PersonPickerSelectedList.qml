import QtQuick
import Vandrel

// The selected people of the selected pane, one row each.
ListView {
    id: list

    property PersonPickerPageModel pickerModel: null

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: list.pickerModel ? list.pickerModel.selectedRows : null

    // Removes the one at `index`; when its remove button had the keyboard, the keyboard moves to
    // the remove button now at that place (the next one), else to the one before, else past
    // the emptied list: the removed button would take it with it to nothing.
    function removeAt(index: int, principal: string, hadKeyboard: bool) {
        if (!list.pickerModel)
            return
        list.pickerModel.removeSelected(principal)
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
        onTriggered: list.settleKeyboard(keyboardAfterRemoval.index)
    }

    function settleKeyboard(index: int) {
        const at = Math.min(index, list.count - 1)
        if (at >= 0) {
            list.positionViewAtIndex(at, ListView.Contain)
            const item = list.itemAtIndex(at) as PersonPickerSelectedRow
            if (item) {
                item.focusRemove()
                return
            }
        }
        const next = list.nextItemInFocusChain(true)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
}
