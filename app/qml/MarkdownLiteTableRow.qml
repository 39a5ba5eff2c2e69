import QtQuick
import Vandrel

// One row of a markdown-lite table: row -1 is the header (its text at weight 600), body rows
// count from 0. Its cells share the baseline of their first lines: a cell of digits alone is
// set in the primary face, whose ascent is smaller than the CJK face's, and from the same top
// it sat a few pixels above its Chinese neighbours.
Row {
    id: tableRow

    property int row: 0
    property MarkdownLiteModel document
    property int blockIndex: -1
    property int htmlRevision: 0
    // The table's measures, each cell reading its own column's.
    property MarkdownTableRows measures
    readonly property int measureRevision: tableRow.measures ? tableRow.measures.measureRevision : 0
    property real fontSize: 14
    property color textColor: "#202020"
    // The lowest first baseline of the row's cells, from their tops.
    readonly property real lowestBaseline: {
        let lowest = 0
        for (let i = 0; i < tableRow.children.length; ++i) {
            const cell = tableRow.children[i] as MarkdownLiteTableCell
            if (cell)
                lowest = Math.max(lowest, cell.firstBaseline)
        }
        return lowest
    }

    Repeater {
        model: tableRow.measures ? tableRow.measures.measuredColumns : 0

        MarkdownLiteTableCell {
            id: cell

            required property int index
            readonly property MarkdownLiteTableRow owner: cell.parent as MarkdownLiteTableRow

            column: cell.index
            row: cell.owner ? cell.owner.row : 0
            document: cell.owner ? cell.owner.document : null
            blockIndex: cell.owner ? cell.owner.blockIndex : -1
            htmlRevision: cell.owner ? cell.owner.htmlRevision : 0
            width: cell.owner && cell.owner.measures ? cell.owner.measures.columnWidthAt(cell.index, cell.owner.measureRevision) : 0
            contentWidth: cell.owner && cell.owner.measures
                          ? cell.owner.measures.contentWidthAt(cell.index, cell.owner.measureRevision)
                          : 0
            align: cell.owner && cell.owner.measures ? cell.owner.measures.alignAt(cell.index, cell.owner.measureRevision) : "left"
            fontSize: cell.owner ? cell.owner.fontSize : 14
            textColor: cell.owner ? cell.owner.textColor : "#202020"
            rowBaseline: cell.owner ? cell.owner.lowestBaseline : 0
        }
    }
}
