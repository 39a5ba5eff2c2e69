import QtQuick
import Vandrel

// An entry of the picker's main view (by department, the shared agents): an icon on a tinted
// tile, a title with its line under it, and a chevron.
Rectangle {
    id: entry

    property string icon
    property string title
    property string line

    signal activated()

    implicitHeight: 60
    color: hover.hovered && enabled ? Theme.hoverFill : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    radius: Theme.radiusS
    opacity: enabled ? 1 : 0.5
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: entry.title
    Accessible.onPressAction: if (entry.enabled) entry.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (entry.enabled)
                entry.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        enabled: entry.enabled
        onTapped: entry.activated()
    }

    Rectangle {
        id: tile

        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: Theme.radiusM
        color: Theme.primaryTint

        PersonPickerIcon {
            objectName: "picker-entry-icon"
            anchors.centerIn: parent
            width: 22
            height: 22
            kind: entry.icon
            color: Theme.primary
        }
    }

    Column {
        anchors.left: tile.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: chevron.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            text: entry.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            elide: Text.ElideRight
            font.pixelSize: 15 * Theme.fontScale
            font.weight: Font.Medium
        }

        Text {
            width: parent.width
            text: entry.line
            textFormat: Text.PlainText
            color: Theme.textSecondary
            elide: Text.ElideRight
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    PersonPickerIcon {
        id: chevron

        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        kind: "chevronRight"
        color: Theme.hintText
    }
}
