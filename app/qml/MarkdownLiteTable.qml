import QtQuick
import Vandrel

// A pipe table of a MarkdownLite view: a framed grid with a shaded header row, columns sized
// to their measured content. A table narrower than its space is stretched to fill it; a
// wider one keeps its measure and scrolls sideways.
Flickable {
    id: table

    property MarkdownLiteModel document
    property int blockIndex: -1
    // The table's body rows, and a count that moves whenever its text changes: the measures
    // are read again as it grows.
    property int rowCount: 0
    property int revision: 0
    property real blockFontSize: 14
    property color blockColor: "#202020"
    // The measures, set again only when they change: every row and cell follows them, and a
    // table that grows by a row must not have each of its cells look at them again.
    property var columnWidths: []
    property var contentWidths: []
    // What the table needs where the space has no bound: every column at its measure.
    readonly property real naturalWidth: {
        if (!table.document || table.revision < 0)
            return 0
        const widths = table.document.tableColumnWidths(table.blockIndex, -1)
        let sum = 0
        for (let i = 0; i < widths.length; ++i)
            sum += widths[i]
        return sum
    }

    function sameWidths(a: var, b: var): bool {
        if (a.length !== b.length)
            return false
        for (let i = 0; i < a.length; ++i) {
            if (a[i] !== b[i])
                return false
        }
        return true
    }

    function remeasure() {
        const columns = table.document ? table.document.tableColumnWidths(table.blockIndex, table.width) : []
        if (!table.sameWidths(columns, table.columnWidths))
            table.columnWidths = columns
        const contents = table.document ? table.document.tableContentWidths(table.blockIndex) : []
        if (!table.sameWidths(contents, table.contentWidths))
            table.contentWidths = contents
    }

    onRevisionChanged: table.remeasure()
    onWidthChanged: table.remeasure()
    onBlockIndexChanged: table.remeasure()
    onDocumentChanged: table.remeasure()
    onBlockFontSizeChanged: table.remeasure()
    Component.onCompleted: table.remeasure()

    implicitHeight: frame.height
    contentWidth: frame.width
    contentHeight: frame.height
    clip: true
    interactive: table.contentWidth > table.width
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.Table
    Accessible.name: "表格"

    Item {
        id: frame

        objectName: "markdown-table-frame"
        width: {
            let sum = 0
            for (let i = 0; i < table.columnWidths.length; ++i)
                sum += table.columnWidths[i]
            return sum
        }
        height: rows.height

        // The header's band, rounded at the frame's top corners only, so nothing needs
        // clipping to the rounded frame under either scene graph.
        Rectangle {
            width: frame.width
            height: rows.headerHeight
            radius: 12
            color: "#f3f3f4"

            Rectangle {
                y: 12
                width: parent.width
                height: Math.max(0, parent.height - 12)
                color: "#f3f3f4"
            }
        }

        MarkdownLiteTableRows {
            id: rows

            document: table.document
            blockIndex: table.blockIndex
            columnWidths: table.columnWidths
            contentWidths: table.contentWidths
            aligns: table.document ? table.document.tableAligns(table.blockIndex) : []
            fontSize: table.blockFontSize
            textColor: table.blockColor
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: 12
            border.width: 1
            border.color: "#121f1d1a"
        }
    }
}
