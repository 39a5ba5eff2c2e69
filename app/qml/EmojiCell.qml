import QtQuick
import Vandrel

// One emoji of the panel, centred at 25 px whatever the text scale; a light highlight under the
// pointer, a darker one while pressed, when the glyph shrinks to 85 %. A tap picks it, and so do
// Enter and Space while it has the keyboard focus. Only the panel's current cell takes the focus
// (the arrows move it from cell to cell), so Tab does not walk through every emoji.
Item {
    id: cell

    property string emoji
    property bool current: false
    signal picked(string emoji)

    objectName: "emoji-cell-" + cell.emoji
    activeFocusOnTab: cell.current

    Accessible.role: Accessible.Button
    Accessible.name: cell.emoji
    Accessible.onPressAction: cell.picked(cell.emoji)

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            cell.picked(cell.emoji)
            event.accepted = true
        } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            // The panel stands over the window: Tab keeps to it, Escape leaves it.
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 8
        color: pointer.pressed ? Theme.inkFill : Theme.textPrimary
        opacity: pointer.pressed ? 0.12 : (pointer.containsMouse || cell.activeFocus ? 0.06 : 0)
    }

    Text {
        anchors.centerIn: parent
        text: cell.emoji
        textFormat: Text.PlainText
        font.family: Theme.emojiFamily
        font.pixelSize: Theme.emojiGlyphSize
        scale: pointer.pressed ? 0.85 : 1
        Accessible.ignored: true

        Behavior on scale {
            NumberAnimation {
                duration: 60
                easing.type: Easing.OutQuad
            }
        }
    }

    FocusRing {
        radius: 8
        shown: cell.activeFocus
    }

    MouseArea {
        id: pointer

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: cell.picked(cell.emoji)
    }
}
