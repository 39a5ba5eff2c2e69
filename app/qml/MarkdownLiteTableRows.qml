import QtQuick
import Vandrel

// The rows of a markdown-lite table, the header (row -1) first. The rows follow the table's
// own row model: a row that stays keeps its view while the table grows, and only a row whose
// rich text changed reads it again.
Column {
    id: rows

    property MarkdownLiteModel document
    property int blockIndex: -1
    property var columnWidths
    property var contentWidths
    property var aligns
    property real fontSize: 14
    property color textColor: "#202020"
    readonly property real headerHeight: {
        const header = rowRepeater.count > 0 ? rowRepeater.itemAt(0) : null
        return header ? header.height : 0
    }

    MarkdownTableRows {
        id: tableRows

        document: rows.document
        block: rows.blockIndex
    }

    Repeater {
        id: rowRepeater

        model: tableRows

        MarkdownLiteTableRow {
            id: tableRow

            required property int index
            required property int revision
            readonly property MarkdownLiteTableRows owner: tableRow.parent as MarkdownLiteTableRows

            row: tableRow.index - 1
            htmlRevision: tableRow.revision
            document: tableRow.owner ? tableRow.owner.document : null
            blockIndex: tableRow.owner ? tableRow.owner.blockIndex : -1
            columnWidths: tableRow.owner ? tableRow.owner.columnWidths : []
            contentWidths: tableRow.owner ? tableRow.owner.contentWidths : []
            aligns: tableRow.owner ? tableRow.owner.aligns : []
            fontSize: tableRow.owner ? tableRow.owner.fontSize : 14
            textColor: tableRow.owner ? tableRow.owner.textColor : "#202020"
        }
    }
}
