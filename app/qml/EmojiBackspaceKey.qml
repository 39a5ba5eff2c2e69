import QtQuick
import Vandrel

// The mobile emoji panel's backspace: 56 x 40, radius 10; one deletion per tap, none while held.
Rectangle {
    id: key

    signal backspace()

    objectName: "composer-emoji-backspace"
    width: 56
    height: 40
    radius: 10
    color: pointer.pressed ? Theme.hoverFill : Theme.background
    border.width: 1
    border.color: Theme.divider

    Accessible.role: Accessible.Button
    Accessible.name: "删除"
    Accessible.onPressAction: key.backspace()

    ComposerGlyph {
        anchors.centerIn: parent
        width: 22
        height: 22
        kind: "backspace"
        color: Theme.textPrimary
    }

    MouseArea {
        id: pointer

        anchors.fill: parent
        // Takes the hover too, so the cell under the key does not light up.
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: key.backspace()
    }
}
