import QtQuick
import Vandrel

// One entry of a history tile's menu: 40 pixels high, an 18-pixel icon before the label, a
// light fill under the pointer or while it has the keyboard (menu entries draw no outline).
Rectangle {
    id: entry

    property string value
    property string icon
    property string label

    signal chosen(string value)

    height: 40
    radius: 6
    color: hover.hovered || activeFocus ? Theme.hoverFill : "transparent"
    activeFocusOnTab: true

    Accessible.role: Accessible.MenuItem
    Accessible.name: entry.label
    Accessible.onPressAction: entry.chosen(entry.value)

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            entry.chosen(entry.value)
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        onTapped: entry.chosen(entry.value)
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        DesktopHistoryIcon {
            objectName: "desktop-history-icon"
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            kind: entry.icon
            color: Theme.textPrimary
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.label
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.ignored: true
        }
    }
}
