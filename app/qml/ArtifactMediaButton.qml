import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A glyph button of the media controls: 44 x 44 (or as sized), round, with a tooltip and an
// accessible name; `filled` puts the glyph on an accent disc.
AbstractButton {
    id: root

    property string glyph: "play"
    property string label
    property color glyphColor: Theme.textPrimary
    property bool filled: false

    implicitWidth: Theme.hitTarget
    implicitHeight: Theme.hitTarget
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    ToolTip.visible: root.hovered && root.label.length > 0
    ToolTip.delay: 600
    ToolTip.text: root.label

    background: Rectangle {
        radius: width / 2
        color: root.filled ? (root.enabled ? Theme.primaryDeep : Theme.disabledFill)
                           : (root.down ? "#33FFFFFF" : root.hovered ? "#1FFFFFFF" : "transparent")
        border.width: root.visualFocus ? 2 : 0
        border.color: root.filled ? Theme.textPrimary : Theme.primary
    }

    contentItem: Item {
        ArtifactRendererIcon {
            anchors.centerIn: parent
            width: root.filled ? 22 : 20
            height: width
            kind: root.glyph
            color: root.glyphColor
            opacity: root.enabled ? 1 : 0.4
        }
    }
}
