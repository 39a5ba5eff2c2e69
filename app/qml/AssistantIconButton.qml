import QtQuick
import Vandrel

// A 44 by 44 symbol button of the assistant pane: its label is its accessible name (the shell
// shows no hover tooltips); keyboard focus draws a 2 px accent outline.
PressSurface {
    id: root

    property string glyph
    property string label
    property color glyphColor: Theme.textSecondary
    property real glyphSize: 20

    implicitWidth: 44
    implicitHeight: 44
    radius: 10
    color: hover.hovered && root.enabled ? Theme.hoverFill : "transparent"

    Accessible.name: root.label

    HoverHandler {
        id: hover
    }

    AssistantPaneGlyph {
        anchors.centerIn: parent
        width: root.glyphSize
        height: root.glyphSize
        kind: root.glyph
        color: root.enabled ? root.glyphColor : Theme.hintText
    }
}
