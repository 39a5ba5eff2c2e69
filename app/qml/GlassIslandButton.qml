import QtQuick
import Vandrel

// A round icon button on a light tint with a 44 x 44 target. Without a tap action it is
// disabled (and announced so).
Item {
    id: root

    // A glyph of the icon font or a symbol character.
    property string icon
    property real iconSize: 18
    property string label
    property var tapAction: null

    implicitWidth: 44
    implicitHeight: 44
    enabled: typeof tapAction === "function"

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: root.activate()

    function activate() {
        const action = root.tapAction
        if (typeof action === "function")
            action()
    }

    Rectangle {
        anchors.centerIn: parent
        width: 36
        height: 36
        radius: 18
        color: Theme.darkTint
    }

    Text {
        anchors.centerIn: parent
        text: root.icon
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: root.iconSize
    }

    ExclusiveTapHandler {
        onTapped: root.activate()
    }
}
