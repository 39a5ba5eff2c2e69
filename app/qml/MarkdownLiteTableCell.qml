pragma ComponentBehavior: Bound

import QtQuick
import Vandrel

// One cell of a markdown-lite table: its inline text with 9 px and 8 px insets, placed by the
// column's alignment and never wider than the column's measured content. A cell holding a
// link wraps when the view asks link cells to; every other cell stays on one line.
//
// Most cells of a long table are text alone: those are set as plain text, which makes no
// rich-text document, at the place and height their rich text would take; only a cell with
// bold, code or a link is rich text, and only such a cell has a pointer area for its links.
Item {
    id: cell

    property MarkdownLiteModel document
    property int blockIndex: -1
    property int htmlRevision: 0
    property int row: 0
    property int column: 0
    property real contentWidth: 0
    property string align: "left"
    property real fontSize: 14
    property color textColor: "#202020"
    // The row's lowest first baseline: the text stands lower by what its own falls short of it,
    // within the bottom inset (the row keeps the height of its tallest line).
    property real rowBaseline: 0
    readonly property real firstBaseline: cell.document
                                          ? cell.document.cellBaseline(cell.blockIndex, cell.row, cell.column, cell.htmlRevision)
                                          : 0
    readonly property bool wraps: cell.document !== null && cell.document.cellWraps(cell.blockIndex, cell.row, cell.column)
    readonly property bool plain: cell.document === null
                                  || cell.document.cellIsPlain(cell.blockIndex, cell.row, cell.column, cell.htmlRevision)
    // Where a plain cell's line stands and the height of its text as rich text would set them
    // (0: the face's own line, where plain and rich text agree).
    readonly property real plainTop: cell.plain && cell.document
                                     ? cell.document.cellPlainTop(cell.blockIndex, cell.row, cell.column, cell.htmlRevision)
                                     : 0
    readonly property real plainHeight: cell.plain && cell.document
                                        ? cell.document.cellPlainHeight(cell.blockIndex, cell.row, cell.column, cell.htmlRevision)
                                        : 0

    // The pointer area of a rich cell's links, made with such a cell's text and gone with it: a
    // plain cell, which holds no link, has none (nor a loader standing in for one).
    property MouseArea linkArea: null

    function followLinks() {
        if (!cell.plain && !cell.linkArea) {
            cell.linkArea = linksArea.createObject(label) as MouseArea
        } else if (cell.plain && cell.linkArea) {
            cell.linkArea.destroy()
            cell.linkArea = null
        }
    }

    // The link under the pointer and the one pressed, by anchor.
    property string hovering: ""
    property string pressing: ""

    // The cell leaves the view with its row, to show another cell when it comes back: the link
    // it showed is no longer under the pointer nor pressed.
    function letGo() {
        if (cell.hovering !== "" && cell.document)
            cell.document.setHovered(cell.hovering, false)
        if (cell.pressing !== "" && cell.document)
            cell.document.setPressed("")
        cell.hovering = ""
        cell.pressing = ""
    }

    objectName: "markdown-table-cell-" + cell.row + "-" + cell.column
    height: (cell.plainHeight > 0 ? cell.plainHeight : label.height) + 16
    // Only a rich cell's text can outrun its cell; a clip for every plain cell was a node of its
    // own that the software scene graph walks apart at each frame.
    clip: !cell.plain
    Accessible.role: Accessible.Cell
    // A plain cell shows its name as its text.
    Accessible.name: cell.plain ? label.text
                                : cell.document ? cell.document.cellPlainText(cell.blockIndex, cell.row, cell.column, cell.htmlRevision) : ""
    onPlainChanged: cell.followLinks()
    Component.onCompleted: cell.followLinks()

    Text {
        id: label

        readonly property real inner: cell.width - 18

        objectName: "markdown-table-cell-text"
        width: cell.wraps ? cell.contentWidth : Math.min(label.implicitWidth, cell.contentWidth)
        x: 9 + (cell.align === "center" ? (label.inner - label.width) / 2 : cell.align === "right" ? label.inner - label.width : 0)
        y: 8 + cell.plainTop + Math.max(0, cell.rowBaseline - cell.firstBaseline)
        textFormat: cell.plain ? Text.PlainText : Text.RichText
        wrapMode: cell.wraps ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
        // A plain cell is never wider than its column's measure, which counts it: only a rich
        // cell, whose bold text or capped link may outrun it, is cut (an elided text is laid out
        // twice).
        elide: cell.plain ? Text.ElideNone : Text.ElideRight
        horizontalAlignment: cell.align === "center" ? Text.AlignHCenter : cell.align === "right" ? Text.AlignRight
                                                                                                    : Text.AlignLeft
        font.pixelSize: cell.fontSize * Theme.fontScale
        font.weight: cell.row < 0 ? 600 : Font.Normal
        color: cell.textColor
        text: !cell.document ? ""
                             : cell.plain ? cell.document.cellPlainText(cell.blockIndex, cell.row, cell.column, cell.htmlRevision)
                                          : cell.document.cellHtml(cell.blockIndex, cell.row, cell.column, cell.htmlRevision)

    }

    Component {
        id: linksArea

        MouseArea {
            id: links

            function track(x: real, y: real) {
                const href = label.linkAt(x, y)
                if (href === cell.hovering || !cell.document)
                    return
                if (cell.hovering !== "")
                    cell.document.setHovered(cell.hovering, false)
                cell.hovering = href
                if (href !== "")
                    cell.document.setHovered(href, true)
            }

            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            hoverEnabled: cell.document !== null && cell.document.interactiveLinks
            cursorShape: cell.hovering !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            onEntered: links.track(links.mouseX, links.mouseY)
            onPositionChanged: mouse => links.track(mouse.x, mouse.y)
            onExited: {
                if (cell.hovering !== "" && cell.document)
                    cell.document.setHovered(cell.hovering, false)
                cell.hovering = ""
            }
            onPressed: mouse => {
                const href = label.linkAt(mouse.x, mouse.y)
                if (href === "" || !cell.document) {
                    mouse.accepted = false
                    return
                }
                cell.pressing = href
                cell.document.setPressed(href)
            }
            onReleased: {
                if (cell.document)
                    cell.document.setPressed("")
            }
            onCanceled: {
                cell.pressing = ""
                if (cell.document)
                    cell.document.setPressed("")
            }
            onClicked: mouse => {
                const href = label.linkAt(mouse.x, mouse.y)
                if (href !== "" && href === cell.pressing && cell.document)
                    cell.document.activate(href)
                cell.pressing = ""
            }
        }
    }
}
