import QtQuick
import Vandrel

// A 44 by 44 icon button of the preview page's and pane's headers; with `busy` it shows a small
// progress ring (determinate with `progress` when that is not negative) instead of its symbol.
PressSurface {
    id: root

    property string icon
    property bool busy
    property real progress: -1
    property real iconSize: 20

    width: 44
    height: 44
    radius: 10
    color: hover.hovered && root.enabled ? Theme.hoverFill : "transparent"

    HoverHandler {
        id: hover
    }

    ArtifactProgressRing {
        anchors.centerIn: parent
        width: 18
        height: 18
        stroke: 2
        visible: root.busy
        value: root.progress
    }

    ArtifactIcon {
        anchors.centerIn: parent
        width: root.iconSize
        height: root.iconSize
        visible: !root.busy
        kind: root.icon
        color: root.enabled ? Theme.textPrimary : "#b5b0aa"
    }
}
