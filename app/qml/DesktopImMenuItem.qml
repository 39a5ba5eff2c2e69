import QtQuick
import Vandrel

// One item of the messaging sidebar's menus, 38 high: an optional icon, a one-line label and,
// while `checked`, a check mark at the end.
Rectangle {
    id: item

    property string label
    property string icon
    property bool checked: false

    signal activated()

    height: 38
    radius: Theme.radiusS
    color: hover.hovered || activeFocus ? Theme.hoverFill : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    activeFocusOnTab: true

    Accessible.role: Accessible.MenuItem
    Accessible.name: item.label
    Accessible.checkable: item.checked
    Accessible.checked: item.checked
    Accessible.onPressAction: item.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            item.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        onTapped: item.activated()
    }

    DesktopImIcon {
        id: glyph

        visible: item.icon !== ""
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        kind: item.icon
        color: Theme.textSecondary
    }

    Text {
        anchors.left: glyph.visible ? glyph.right : parent.left
        anchors.leftMargin: 10
        anchors.right: mark.visible ? mark.left : parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        text: item.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: item.checked ? Theme.primary : Theme.textPrimary
        font.pixelSize: 13 * Theme.fontScale
        font.weight: item.checked ? Font.DemiBold : Font.Normal
        Accessible.ignored: true
    }

    DesktopImIcon {
        id: mark

        visible: item.checked
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        kind: "check"
        color: Theme.primary
    }
}
