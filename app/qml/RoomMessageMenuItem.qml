import QtQuick
import Vandrel

// One entry of a message's context menu, 38 high: an 18 px glyph 13 in from the left, 10 of gap,
// and one line of 14 px medium label. A disabled entry (a recall on its way) is grey and does
// not react.
Rectangle {
    id: item

    property string actionId
    property string label
    property string icon
    // The menu's keyboard cursor stands here.
    property bool current: false

    signal activated()
    signal hovered()

    readonly property color foreground: item.enabled ? "#1e293b" : "#a8b1bc"

    implicitWidth: 154
    height: 38
    color: item.enabled && (hover.hovered || item.current) ? Theme.hoverFill : "transparent"

    // The menu's keyboard cursor is the keyboard's focus: a screen reader follows it from entry
    // to entry. The menu's own keys (the arrows, Tab, Enter) reach the menu from here.
    onCurrentChanged: {
        if (item.current && item.enabled && !item.activeFocus)
            item.forceActiveFocus(Qt.TabFocusReason)
    }

    Accessible.role: Accessible.MenuItem
    Accessible.name: item.label
    Accessible.focusable: true
    Accessible.focused: item.current
    Accessible.onPressAction: if (item.enabled) item.activated()

    HoverHandler {
        id: hover

        cursorShape: item.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onHoveredChanged: if (hovered && item.enabled) item.hovered()
    }

    ExclusiveTapHandler {
        enabled: item.enabled
        onTapped: item.activated()
    }

    RoomMessageMenuIcon {
        id: glyph

        x: 13
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        kind: item.icon
        color: item.enabled ? "#64748b" : "#a8b1bc"
    }

    Text {
        anchors.left: glyph.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 13
        anchors.verticalCenter: parent.verticalCenter
        text: item.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: item.foreground
        font.pixelSize: 14 * Theme.fontScale
        font.weight: Font.Medium
        Accessible.ignored: true
    }
}
