pragma ComponentBehavior: Bound

import QtQuick
import Vandrel

// One row of a markdown-lite table: row -1 is the header (its text at weight 600), body rows
// count from 0. Its cells share the baseline of their first lines: a cell of digits alone is
// set in the primary face, whose ascent is smaller than the CJK face's, and from the same top
// it sat a few pixels above its Chinese neighbours.
//
// A streamed table brings a screen of rows into view at each piece, so a row is made of little:
// its cells read the row's own properties (not a cast of their parent, which each binding read
// again as the cell was put in place), and the row's baseline is asked once for the row rather
// than gathered from its cells, which had every cell placed again as each of its neighbours came.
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
    readonly property real lowestBaseline: tableRow.document
                                           ? tableRow.document.rowBaseline(tableRow.blockIndex, tableRow.row, tableRow.htmlRevision)
                                           : 0

    // The row leaves the view, to show another row when it comes back: its cells let go of the
    // link under the pointer, which the next row does not show.
    function letGo() {
        for (let i = 0; i < tableRow.children.length; ++i) {
            const cell = tableRow.children[i] as MarkdownLiteTableCell
            if (cell)
                cell.letGo()
        }
    }

    Repeater {
        model: tableRow.measures ? tableRow.measures.measuredColumns : 0

        MarkdownLiteTableCell {
            id: cell

            required property int index

            column: cell.index
            row: tableRow.row
            document: tableRow.document
            blockIndex: tableRow.blockIndex
            htmlRevision: tableRow.htmlRevision
            width: tableRow.measures ? tableRow.measures.columnWidthAt(cell.index, tableRow.measureRevision) : 0
            contentWidth: tableRow.measures ? tableRow.measures.contentWidthAt(cell.index, tableRow.measureRevision) : 0
            align: tableRow.measures ? tableRow.measures.alignAt(cell.index, tableRow.measureRevision) : "left"
            fontSize: tableRow.fontSize
            textColor: tableRow.textColor
            rowBaseline: tableRow.lowestBaseline
        }
    }
}
