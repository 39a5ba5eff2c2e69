import QtQuick
import Vandrel

// One emoji of the panel, centred at 25 px whatever the text scale; a light highlight under the
// pointer, a darker one while pressed, when the glyph shrinks to 85 %. A tap picks it.
Item {
    id: cell

    property string emoji
    signal picked(string emoji)

    objectName: "emoji-cell-" + cell.emoji

    Accessible.role: Accessible.Button
    Accessible.name: cell.emoji
    Accessible.onPressAction: cell.picked(cell.emoji)

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 8
        color: pointer.pressed ? Theme.inkFill : Theme.textPrimary
        opacity: pointer.pressed ? 0.12 : (pointer.containsMouse ? 0.06 : 0)
    }

    Text {
        anchors.centerIn: parent
        text: cell.emoji
        textFormat: Text.PlainText
        font.family: Theme.emojiFamily
        font.pixelSize: Theme.emojiGlyphSize
        scale: pointer.pressed ? 0.85 : 1

        Behavior on scale {
            NumberAnimation {
                duration: 60
                easing.type: Easing.OutQuad
            }
        }
    }

    MouseArea {
        id: pointer

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: cell.picked(cell.emoji)
    }
}
