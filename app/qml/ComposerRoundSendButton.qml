import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The round send button of the compact pill and of speech input's recording row: a 34 px
// circle in a 44 px tap area. Enabled, its face runs diagonally from the accent at the top left
// to the deep accent at the bottom right over a soft accent shadow; otherwise it is a faint
// translucent disc. It shows a white upward arrow, or a small white spinner while `busy`. The
// label is its accessible name and its tooltip.
AbstractButton {
    id: root

    property bool busy: false
    property string label: "发送"
    // While a send runs the face keeps the accent, so its white spinner shows.
    readonly property bool lit: root.enabled || root.busy

    implicitWidth: Theme.hitTarget
    implicitHeight: Theme.hitTarget
    focusPolicy: root.enabled ? Qt.TabFocus : Qt.NoFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    ToolTip.visible: root.hovered && root.label.length > 0
    ToolTip.delay: 600
    ToolTip.text: root.label

    background: Item {
        GlassShadow {
            anchors.centerIn: parent
            visible: root.lit
            width: 34 + 2 * extent
            height: 34 + 2 * extent
            radius: 17
            blurRadius: 12
            offsetY: 4
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.45)
        }

        // A circle turned by 45 degrees stays a circle; its top-to-bottom gradient then runs
        // from the top left to the bottom right under either scene graph.
        Rectangle {
            objectName: "composer-round-send-face"
            anchors.centerIn: parent
            width: 34
            height: 34
            radius: 17
            rotation: -45
            visible: root.lit
            opacity: root.down ? 0.85 : 1
            border.width: root.visualFocus ? 2 : 0
            border.color: Theme.textPrimary
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.primary }
                GradientStop { position: 1; color: Theme.primaryDeep }
            }
        }

        // Faint, yet dark enough for the white arrow to stay legible.
        Rectangle {
            anchors.centerIn: parent
            width: 34
            height: 34
            radius: 17
            visible: !root.lit
            color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.16)
        }
    }

    contentItem: Item {
        ComposerGlyph {
            anchors.centerIn: parent
            visible: !root.busy
            width: 18
            height: 18
            kind: "arrowUp"
            color: Theme.onPrimary
        }

        LineIcon {
            objectName: "composer-round-send-spinner"
            anchors.centerIn: parent
            visible: root.busy
            width: 14
            height: 14
            kind: "spinner"
            color: Theme.onPrimary
        }
    }
}
