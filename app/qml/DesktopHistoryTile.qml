import QtQuick
import Vandrel

// One conversation of the sidebar's history: its title on one line and, at the right end, its
// date, or the "more" button while the pointer is over the tile or its menu shows. A press
// selects the conversation; a right click, the "more" button, the menu key or Shift+F10 open
// its menu. Keyboard focus shows as the hover fill (a deeper fill on the selected tile): tiles
// draw no outline.
Item {
    id: tile

    required property string conversationId
    required property string title
    required property string dateText
    required property bool selected
    // The tile's menu shows (the list's one menu is open for this conversation).
    property bool menuOpen: false
    readonly property bool hovered: hover.hovered
    readonly property bool moreHovered: moreHover.hovered && hover.hovered
    readonly property bool moreShown: hovered || menuOpen
    // Where the last press on "more" came down, in window coordinates; null when none did.
    property var morePress: null

    // `at` is a point in window coordinates where the menu is to open.
    signal menuRequested(point at)
    signal activated()

    objectName: "desktop-assistant-history-" + conversationId
    height: 32
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: "历史对话：" + tile.title
    Accessible.description: tile.title
    Accessible.checkable: true
    Accessible.checked: tile.selected
    Accessible.onPressAction: tile.activated()

    function openMenuBelowMore() {
        const centre = more.mapToItem(null, more.width / 2, more.height / 2)
        const from = tile.morePress !== null ? tile.morePress : centre
        tile.menuRequested(Qt.point(from.x, from.y + 16))
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            tile.activated()
            event.accepted = true
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            tile.morePress = null
            tile.openMenuBelowMore()
            event.accepted = true
        }
    }

    Rectangle {
        objectName: "desktop-assistant-history-surface-" + tile.conversationId
        anchors.fill: parent
        radius: Theme.radiusS
        // The selected tile deepens its fill while it has the focus, so the focus shows there too.
        color: tile.selected ? Qt.rgba(0.12, 0.11, 0.1, tile.activeFocus ? 0.14 : 0.08)
                             : (tile.hovered || tile.activeFocus ? Qt.rgba(0.12, 0.11, 0.1, 0.04) : "transparent")
    }

    HoverHandler {
        id: hover
    }

    ExclusiveTapHandler {
        acceptedButtons: Qt.LeftButton
        // A press on "more" is the button's, not the tile's.
        onTapped: (eventPoint, button) => {
            const onMore = more.visible && more.contains(more.mapFromItem(tile, eventPoint.position))
            if (!onMore)
                tile.activated()
        }
    }

    ExclusiveTapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint, button) => {
            const at = tile.mapToItem(null, eventPoint.position.x, eventPoint.position.y)
            tile.menuRequested(Qt.point(at.x, at.y))
        }
    }

    Text {
        objectName: "desktop-assistant-history-title"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: tile.moreShown ? more.left : date.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        text: tile.title
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 14 * Theme.fontScale
        font.weight: tile.selected ? Font.DemiBold : Font.Normal
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.ignored: true
    }

    Text {
        id: date

        objectName: "desktop-assistant-history-date"
        visible: !tile.moreShown
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: tile.dateText
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        Accessible.ignored: true
    }

    Item {
        id: more

        objectName: "desktop-assistant-history-more-" + tile.conversationId
        visible: tile.moreShown
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24

        Accessible.role: Accessible.Button
        Accessible.name: "更多操作"
        Accessible.onPressAction: {
            tile.morePress = null
            tile.openMenuBelowMore()
        }

        Rectangle {
            objectName: "desktop-assistant-history-more-surface-" + tile.conversationId
            anchors.fill: parent
            radius: 6
            color: tile.moreHovered || tile.menuOpen ? Qt.rgba(0.12, 0.11, 0.1, 0.1) : "transparent"
        }

        HoverHandler {
            id: moreHover
        }

        ExclusiveTapHandler {
            id: moreTap

            acceptedButtons: Qt.LeftButton
            onPressedChanged: {
                if (moreTap.pressed) {
                    const at = more.mapToItem(null, moreTap.point.position.x, moreTap.point.position.y)
                    tile.morePress = Qt.point(at.x, at.y)
                }
            }
            onTapped: tile.openMenuBelowMore()
        }

        DesktopHistoryIcon {
            objectName: "desktop-history-icon"
            anchors.centerIn: parent
            width: 18
            height: 18
            kind: "more"
            color: Theme.textSecondary
        }
    }
}
