pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A pipe table of a MarkdownLite view: a framed grid with a shaded header row, columns sized
// to their measured content. A table narrower than its space is stretched to fill it; a
// wider one keeps its measure and scrolls sideways: by its scroll bar, a drag, the wheel's
// sideways turn (or Shift and the wheel), and, once Tab has reached it, the Left and Right
// arrows (Home and End to its edges).
Flickable {
    id: table

    property MarkdownLiteModel document
    property int blockIndex: -1
    // What the holder tells of the table's rows and text; the row model follows the document
    // itself, so these only name what changed.
    property int rowCount: 0
    property int revision: 0
    property real blockFontSize: 14
    property color blockColor: "#202020"
    // What the table needs where the space has no bound: every column at its measure.
    readonly property real naturalWidth: tableRows.naturalWidth
    readonly property real scrollRange: Math.max(0, table.contentWidth - table.width)
    // The sideways scroll bar, made the first time the table is wider than its space: most
    // tables fit and never need one, and a long answer makes its tables as they come into view.
    property ScrollBar bar: null

    function scrollBy(dx: real) {
        table.contentX = Math.max(0, Math.min(table.scrollRange, table.contentX + dx))
    }

    // The table's rows and its measures, kept in C++: each new row is measured once, and the
    // column widths change for the rows shown only when a width does.
    MarkdownTableRows {
        id: tableRows

        document: table.document
        block: table.blockIndex
        availableWidth: table.width
    }

    objectName: "markdown-table"
    implicitHeight: frame.height + (table.bar && table.bar.visible ? table.bar.height : 0)
    contentWidth: frame.width
    contentHeight: frame.height
    // Only a table wider than its space stands outside it.
    clip: table.interactive
    interactive: table.contentWidth > table.width
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: table.interactive
    Accessible.role: Accessible.Table
    Accessible.name: "表格"

    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_Left:
            table.scrollBy(-40)
            break
        case Qt.Key_Right:
            table.scrollBy(40)
            break
        case Qt.Key_Home:
            table.contentX = 0
            break
        case Qt.Key_End:
            table.contentX = table.scrollRange
            break
        default:
            return
        }
        event.accepted = true
    }

    // A sideways turn of the wheel, or Shift with the wheel, scrolls the table; a plain turn is
    // neither handler's and goes on to the conversation around it.
    WheelHandler {
        enabled: table.interactive
        orientation: Qt.Horizontal
        onWheel: event => table.scrollBy(-event.angleDelta.x / 2)
    }

    WheelHandler {
        enabled: table.interactive
        orientation: Qt.Vertical
        acceptedModifiers: Qt.ShiftModifier
        onWheel: event => table.scrollBy(-event.angleDelta.y / 2)
    }

    function makeBar() {
        if (table.interactive && !table.bar)
            table.bar = barKind.createObject(table) as ScrollBar
    }

    ScrollBar.horizontal: table.bar
    onInteractiveChanged: table.makeBar()
    Component.onCompleted: table.makeBar()

    Component {
        id: barKind

        ScrollBar {
            objectName: "markdown-table-scroll-bar"
            policy: table.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            visible: table.interactive
            Accessible.name: "表格滚动条"
        }
    }

    FocusRing {
        parent: table
        radius: 12
        shown: table.activeFocus
    }

    Item {
        id: frame

        objectName: "markdown-table-frame"
        width: tableRows.tableWidth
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

            width: frame.width
            document: table.document
            blockIndex: table.blockIndex
            rowModel: tableRows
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
