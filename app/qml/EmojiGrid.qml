import QtQuick
import Vandrel

// A grid of emoji cells, `columns` wide, each cell `cellWidth` x `cellHeight`; the cell at
// `currentIndex` is the one the keyboard reaches.
Grid {
    id: grid

    property var emojis: []
    property real cellWidth: 42
    property real cellHeight: 42
    property int currentIndex: -1

    signal picked(string emoji)

    function cellAt(index: int): Item {
        return cells.itemAt(index)
    }

    Repeater {
        id: cells

        model: grid.emojis

        EmojiCell {
            id: cell

            required property string modelData
            required property int index
            readonly property EmojiGrid owner: cell.parent as EmojiGrid

            width: cell.owner ? cell.owner.cellWidth : 0
            height: cell.owner ? cell.owner.cellHeight : 0
            emoji: cell.modelData
            current: cell.owner ? cell.owner.currentIndex === cell.index : false
            onPicked: emoji => {
                if (cell.owner)
                    cell.owner.picked(emoji)
            }
        }
    }
}
