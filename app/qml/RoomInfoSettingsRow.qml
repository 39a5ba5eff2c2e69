import QtQuick
import Vandrel

// One row of the information panel's settings card: its label, an optional value on the right
// on one line, and a chevron when it can be tapped.
PressSurface {
    id: row

    property string label
    property string value
    property bool tappable: true
    property bool divider: false

    implicitHeight: 52
    color: hover.hovered && row.tappable ? Theme.hoverFill : "transparent"
    enabled: row.tappable
    Accessible.name: row.value === "" ? row.label : row.label + "，" + row.value
    Accessible.role: row.tappable ? Accessible.Button : Accessible.StaticText

    HoverHandler {
        id: hover
    }

    Text {
        id: labelText

        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 14 * Theme.fontScale
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: chevron.visible ? chevron.left : parent.right
        anchors.rightMargin: chevron.visible ? Theme.spacingXs : Theme.spacingL
        width: Math.max(0, Math.min(implicitWidth, parent.width - labelText.implicitWidth - 3 * Theme.spacingL - 16))
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }

    LineIcon {
        id: chevron

        visible: row.tappable
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        kind: "chevronRight"
        color: Theme.hintText
    }

    Rectangle {
        visible: row.divider
        x: Theme.spacingL
        anchors.bottom: parent.bottom
        width: parent.width - Theme.spacingL
        height: 1
        color: Theme.divider
    }
}
