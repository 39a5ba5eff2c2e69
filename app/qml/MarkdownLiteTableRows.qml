pragma ComponentBehavior: Bound

import QtQuick
import Vandrel

// The rows of a markdown-lite table: the header (row -1), then the body rows as a list that
// makes only the rows the window can show. The table stands in a conversation that scrolls as a
// whole and may hold thousands of rows, so the list is a window of its own height onto the
// body: it sits where the body meets the window's view and shows the rows there, while the
// table keeps the height of all its rows. Every ancestor's move (the conversation's scroll, a
// block above that grows) places that window again.
Item {
    id: rows

    property MarkdownLiteModel document
    property int blockIndex: -1
    property MarkdownTableRows rowModel
    property real fontSize: 14
    property color textColor: "#202020"
    readonly property real headerHeight: header.height
    // Rows made beyond each edge of the window's view (some eight lines), so a scroll of a few
    // lines finds them made.
    readonly property real margin: rows.fontSize * Theme.fontScale * 16
    // The ancestors whose moves place the body again.
    property var watched: []
    // Whether the rows are in a window, and its height.
    readonly property bool inWindow: rows.Window.window !== null
    readonly property real windowHeight: rows.Window.height

    function place() {
        const body = rowList.contentHeight
        let top = 0
        let bottom = 0
        if (rows.inWindow && rows.visible) {
            const start = rows.mapToItem(null, 0, header.height).y
            top = Math.max(0, Math.min(body, -start))
            bottom = Math.max(top, Math.min(body, rows.windowHeight - start))
        }
        // A list keeps the rows of its margins, and on a move makes the new rows before it lets
        // the old ones go. A jump past its whole view (each piece of a streamed table taller than
        // the window the conversation follows, a scroll of a screen) is made without margins:
        // the list then lets all its rows go first and shows the new place with them, instead of
        // making every row of it and of its margins anew. The margins come back with the next
        // move of the view's top that is not a jump (the reader scrolling), not with rows that
        // come in below it as the table grows.
        const shown = rowList.contentY - rowList.originY
        if (rowList.height > 0 && (top >= shown + rowList.height || bottom <= shown))
            rowList.cacheBuffer = 0
        else if (Math.abs(top - shown) >= 1)
            rowList.cacheBuffer = rows.margin
        // Where the list looks first, then how far: a jump makes no rows at the old place.
        rowList.contentY = rowList.originY + top
        rowList.height = bottom - top
        rowList.y = header.height + top
    }

    function unwatch() {
        for (let i = 0; i < rows.watched.length; ++i) {
            // An ancestor that went first took its connection with it.
            const moved = rows.watched[i] ? rows.watched[i].yChanged : undefined
            if (moved)
                moved.disconnect(rows, rows.place)
        }
        rows.watched = []
    }

    function watch() {
        rows.unwatch()
        const chain = []
        for (let item = rows.parent; item; item = item.parent) {
            item.yChanged.connect(rows, rows.place)
            chain.push(item)
        }
        rows.watched = chain
        rows.place()
    }

    height: header.height + rowList.contentHeight
    onParentChanged: rows.watch()
    onInWindowChanged: rows.watch()
    onWindowHeightChanged: rows.place()
    onMarginChanged: rows.place()
    onVisibleChanged: rows.place()
    Component.onCompleted: rows.watch()
    Component.onDestruction: rows.unwatch()

    MarkdownLiteTableRow {
        id: header

        row: -1
        htmlRevision: rows.rowModel ? rows.rowModel.headerRevision : 0
        document: rows.document
        blockIndex: rows.blockIndex
        measures: rows.rowModel
        fontSize: rows.fontSize
        textColor: rows.textColor
        onHeightChanged: rows.place()
    }

    ListView {
        id: rowList

        objectName: "markdown-table-rows"
        width: rows.width
        interactive: false
        // No current row: a list keeps its current row made wherever it stands.
        currentIndex: -1
        // Set by place(), which takes it away for a jump.
        cacheBuffer: rows.margin
        // A row that leaves the view waits in a pool and comes back as another row: on a jump
        // (see place()) the list lets its rows go before it makes the new ones, which are then
        // made of them rather than anew.
        reuseItems: true
        model: rows.rowModel
        onContentHeightChanged: rows.place()
        onOriginYChanged: rows.place()

        delegate: MarkdownLiteTableRow {
            id: tableRow

            required property int index
            required property int revision

            row: tableRow.index
            htmlRevision: tableRow.revision
            document: rows.document
            blockIndex: rows.blockIndex
            measures: rows.rowModel
            fontSize: rows.fontSize
            textColor: rows.textColor
            // A row waiting in the pool is hidden: left shown, it would stand in the accessible
            // tree with the texts of the row it last showed.
            ListView.onPooled: {
                tableRow.letGo()
                tableRow.visible = false
            }
            ListView.onReused: tableRow.visible = true
        }
    }
}
