import QtQuick
import Vandrel

// One entry of the account menu: at least 44 pixels high, a grey icon and label, a number at
// the right end when `count` is above 0, a hover tint, and the accent outline while it has the
// keyboard.
Rectangle {
    id: entry

    // A DesktopHistoryIcon kind, or a LineIcon kind in `lineIcon`.
    property string icon
    property string lineIcon
    property string label
    property int count: 0

    signal chosen()

    height: 44
    radius: 10
    color: hover.hovered ? Theme.hoverFill : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    activeFocusOnTab: true

    Accessible.role: Accessible.MenuItem
    Accessible.name: entry.count > 0 ? entry.label + "（" + entry.count + "）" : entry.label
    Accessible.onPressAction: entry.chosen()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            entry.chosen()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        onTapped: entry.chosen()
    }

    DesktopHistoryIcon {
        id: glyph

        objectName: "desktop-history-icon"
        visible: entry.lineIcon === ""
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        kind: entry.icon
        color: Theme.textSecondary
    }

    LineIcon {
        visible: entry.lineIcon !== ""
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        kind: entry.lineIcon
        color: Theme.textSecondary
    }

    Text {
        anchors.left: glyph.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: entry.label
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 14 * Theme.fontScale
        Accessible.ignored: true
    }

    Text {
        objectName: "desktop-assistant-archived-count"
        visible: entry.count > 0
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: entry.count
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        Accessible.ignored: true
    }
}
