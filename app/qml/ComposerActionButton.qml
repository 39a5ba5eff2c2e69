import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// One of the composer's glyph buttons: a 44 x 44 round tap area with a tooltip and an
// accessible name. It takes the keyboard focus only while it can act, and shows the focus ring
// while it has it. On the desktop toolbar the glyph sits in a 24 px box
// that drops to opacity 0.38 when the button cannot act; elsewhere the glyph turns grey.
AbstractButton {
    id: root

    property string glyph: "smiley"
    property real glyphSize: 22
    property color glyphColor: Theme.textPrimary
    property string label
    // The desktop toolbar's 24 px glyph box, and its name.
    property bool boxed: false
    property string glyphBoxName

    implicitWidth: Theme.hitTarget
    implicitHeight: Theme.hitTarget
    // Reached by Tab only: a click leaves the focus where it is (in the text field).
    focusPolicy: root.enabled ? Qt.TabFocus : Qt.NoFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    // Enter acts as Space does, like every other control of the views.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    // A tooltip of its own rather than the shared one: it must stand above the desktop emoji
    // panel, which floats over the window's overlay at z 1000 while the emoji button, under
    // it, is still hovered.
    PlainToolTip {
        objectName: "composer-action-tip"
        parent: root
        visible: root.hovered && root.label.length > 0
        delay: 600
        text: root.label
        z: 1001
    }

    background: Rectangle {
        radius: width / 2
        color: root.down ? Theme.inkFill : Theme.darkTint
        opacity: root.down ? 0.08 : (root.hovered && root.enabled ? 1 : 0)
    }

    contentItem: Item {
        FocusRing {
            radius: width / 2
            shown: root.activeFocus
        }

        Item {
            objectName: root.glyphBoxName
            anchors.centerIn: parent
            width: root.boxed ? 24 : root.glyphSize
            height: width
            opacity: root.boxed && !root.enabled ? 0.38 : 1

            ComposerGlyph {
                objectName: "composer-glyph"
                anchors.centerIn: parent
                width: root.glyphSize
                height: root.glyphSize
                kind: root.glyph
                color: root.enabled || root.boxed ? root.glyphColor : Theme.composerGlyphGrey
            }
        }
    }
}
