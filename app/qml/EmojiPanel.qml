import QtQuick
import Vandrel

// The emoji picker: the recent emoji, then the 184 built-in ones, in a scrolling grid of 10
// columns of 42 px rows (desktop, a white card with titles) or 8 columns of 44 px rows (mobile,
// a flat grey area without titles, with a backspace key floating at the bottom right).
Item {
    id: panel

    property var recents: []
    property bool desktopStyle: true
    property bool showsBackspace: false
    readonly property int columns: panel.desktopStyle ? 10 : 8
    readonly property real cellWidth: Math.floor((grid.width) / panel.columns)
    readonly property real cellHeight: panel.desktopStyle ? 42 : 44

    signal emojiSelected(string emoji)
    signal backspace()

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
                objectName: "composer-emoji-recents"
                visible: panel.recents.length > 0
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
                objectName: "composer-emoji-all"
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
