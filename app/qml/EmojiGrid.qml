import QtQuick
import Vandrel

// A grid of emoji cells, `columns` wide, each cell `cellWidth` x `cellHeight`.
Grid {
    id: grid

    property var emojis: []
    property real cellWidth: 42
    property real cellHeight: 42

    signal picked(string emoji)

    Repeater {
        model: grid.emojis

        EmojiCell {
            id: cell

            required property string modelData
            readonly property EmojiGrid owner: cell.parent as EmojiGrid

            width: cell.owner ? cell.owner.cellWidth : 0
            height: cell.owner ? cell.owner.cellHeight : 0
            emoji: cell.modelData
            onPicked: emoji => {
                if (cell.owner)
                    cell.owner.picked(emoji)
            }
        }
    }
}
