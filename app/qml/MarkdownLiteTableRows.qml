import QtQuick
import Vandrel

// The rows of a markdown-lite table, the header (row -1) first.
Column {
    id: rows

    property MarkdownLiteModel document
    property int blockIndex: -1
    property int rowCount: 0
    property int htmlRevision: 0
    property var columnWidths
    property var contentWidths
    property var aligns
    property real fontSize: 14
    property color textColor: "#202020"
    readonly property real headerHeight: {
        const header = rowRepeater.count > 0 ? rowRepeater.itemAt(0) : null
        return header ? header.height : 0
    }

    Repeater {
        id: rowRepeater

        model: rows.rowCount + 1

        MarkdownLiteTableRow {
            id: tableRow

            required property int index
            readonly property MarkdownLiteTableRows owner: tableRow.parent as MarkdownLiteTableRows

            row: tableRow.index - 1
            document: tableRow.owner ? tableRow.owner.document : null
            blockIndex: tableRow.owner ? tableRow.owner.blockIndex : -1
            htmlRevision: tableRow.owner ? tableRow.owner.htmlRevision : 0
            columnWidths: tableRow.owner ? tableRow.owner.columnWidths : []
            contentWidths: tableRow.owner ? tableRow.owner.contentWidths : []
            aligns: tableRow.owner ? tableRow.owner.aligns : []
            fontSize: tableRow.owner ? tableRow.owner.fontSize : 14
            textColor: tableRow.owner ? tableRow.owner.textColor : "#202020"
        }
    }
}
