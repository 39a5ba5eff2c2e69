import QtQuick
import Vandrel

// The emoji picker: the recent emoji, then the 184 built-in ones, in a scrolling grid of 10
// columns of 42 px rows (desktop, a white card with titles) or 8 columns of 44 px rows (mobile,
// a flat grey area without titles, with a backspace key floating at the bottom right).
// By keyboard: one cell at a time holds the focus; the arrows move it through the recent emoji
// and on into the built-in ones (Home and End to the first and last), Enter or Space picks it,
// Escape asks to close (dismissed), and Tab stays on the cell.
FocusScope {
    id: panel

    property var recents: []
    // The cell the keyboard is on, counted over the recent emoji and then the built-in ones.
    property int currentIndex: 0
    readonly property int recentCount: panel.recents.length
    readonly property int emojiCount: panel.recentCount + EmojiCatalog.builtin.length
    property bool desktopStyle: true
    property bool showsBackspace: false
    readonly property int columns: panel.desktopStyle ? 10 : 8
    readonly property real cellWidth: Math.floor((grid.width) / panel.columns)
    readonly property real cellHeight: panel.desktopStyle ? 42 : 44

    signal emojiSelected(string emoji)
    signal backspace()
    signal dismissed()

    // Gives the keyboard focus to the first cell.
    function focusFirstCell() {
        panel.moveTo(0)
    }

    function cellAt(index: int): Item {
        if (index < panel.recentCount)
            return recentsGrid.cellAt(index)
        return allGrid.cellAt(index - panel.recentCount)
    }

    function moveTo(index: int) {
        if (panel.emojiCount === 0)
            return
        const next = Math.max(0, Math.min(panel.emojiCount - 1, index))
        const cell = panel.cellAt(next)
        if (!cell)
            return
        // The focus moves before the current cell does: a cell that still has the focus keeps
        // its place in the Tab chain.
        cell.forceActiveFocus(Qt.TabFocusReason)
        panel.currentIndex = next
        const top = cell.mapToItem(grid, 0, 0).y
        if (top < list.contentY)
            list.contentY = top
        else if (top + cell.height > list.contentY + list.height)
            list.contentY = Math.min(top + cell.height - list.height, list.contentHeight - list.height)
    }

    // The index one row up or down from `index`, crossing between the recent emoji and the
    // built-in ones in the same column; `index` itself where there is no row that way.
    function rowStep(index: int, down: bool): int {
        const inRecents = index < panel.recentCount
        const offset = inRecents ? 0 : panel.recentCount
        const size = inRecents ? panel.recentCount : panel.emojiCount - panel.recentCount
        const local = index - offset
        const column = local % panel.columns
        if (down) {
            if (local + panel.columns < size)
                return index + panel.columns
            if (inRecents && panel.emojiCount > panel.recentCount)
                return panel.recentCount + Math.min(column, panel.emojiCount - panel.recentCount - 1)
            return index
        }
        if (local - panel.columns >= 0)
            return index - panel.columns
        if (!inRecents && panel.recentCount > 0) {
            const lastRow = Math.floor((panel.recentCount - 1) / panel.columns) * panel.columns
            return Math.min(lastRow + column, panel.recentCount - 1)
        }
        return index
    }

    onRecentsChanged: panel.currentIndex = Math.min(panel.currentIndex, Math.max(0, panel.emojiCount - 1))

    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_Left:
            panel.moveTo(panel.currentIndex - 1)
            break
        case Qt.Key_Right:
            panel.moveTo(panel.currentIndex + 1)
            break
        case Qt.Key_Up:
            panel.moveTo(panel.rowStep(panel.currentIndex, false))
            break
        case Qt.Key_Down:
            panel.moveTo(panel.rowStep(panel.currentIndex, true))
            break
        case Qt.Key_Home:
            panel.moveTo(0)
            break
        case Qt.Key_End:
            panel.moveTo(panel.emojiCount - 1)
            break
        case Qt.Key_Escape:
            panel.dismissed()
            break
        case Qt.Key_Tab:
        case Qt.Key_Backtab:
            break
        default:
            return
        }
        event.accepted = true
    }

    objectName: "composer-emoji-panel"

    Accessible.role: Accessible.Pane
    Accessible.name: "表情选择面板"

    GlassShadow {
        id: shadow

        visible: panel.desktopStyle
        x: -shadow.extent
        y: -shadow.extent
        width: panel.width + 2 * shadow.extent
        height: panel.height + 2 * shadow.extent
        color: Qt.rgba(0, 0, 0, 0.12)
        blurRadius: 18
        offsetY: 6
        radius: 12
    }

    Rectangle {
        anchors.fill: parent
        radius: panel.desktopStyle ? 12 : 0
        color: panel.desktopStyle ? Theme.background : Theme.brandSurface
        border.width: panel.desktopStyle ? 1 : 0
        border.color: Theme.divider
    }

    Flickable {
        id: list

        objectName: "composer-emoji-list"
        anchors.fill: parent
        anchors.margins: panel.desktopStyle ? 1 : 0
        clip: true
        contentWidth: width
        contentHeight: grid.height + (panel.showsBackspace ? 62 : 14)
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: grid

            x: 6
            width: list.width - 12

            EmojiSectionTitle {
                visible: panel.desktopStyle && panel.recents.length > 0
                text: "最近使用"
            }

            EmojiGrid {
                id: recentsGrid

                objectName: "composer-emoji-recents"
                visible: panel.recents.length > 0
                currentIndex: panel.currentIndex
                columns: panel.columns
                cellWidth: panel.cellWidth
                cellHeight: panel.cellHeight
                emojis: panel.recents
                onPicked: emoji => panel.emojiSelected(emoji)
            }

            Item {
                visible: panel.recents.length > 0
                width: 1
                height: panel.desktopStyle ? 8 : 4
            }

            EmojiSectionTitle {
                visible: panel.desktopStyle
                text: "所有表情"
            }

            EmojiGrid {
                id: allGrid

                objectName: "composer-emoji-all"
                currentIndex: panel.currentIndex - panel.recentCount
                columns: panel.columns
                cellWidth: panel.cellWidth
                cellHeight: panel.cellHeight
                emojis: EmojiCatalog.builtin
                onPicked: emoji => panel.emojiSelected(emoji)
            }
        }
    }

    EmojiBackspaceKey {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 12
        anchors.bottomMargin: 12
        visible: panel.showsBackspace
        onBackspace: panel.backspace()
    }
}
