import QtQuick
import Vandrel

// The assistant's hero picture, drawn rather than loaded: the program's "V" on the brand
// gradient in a rounded tile, fitted into the box it is given and centred in it.
Item {
    id: hero

    readonly property real side: Math.min(width, height)

    Accessible.role: Accessible.Graphic
    Accessible.name: "VandrelAI"

    Rectangle {
        anchors.centerIn: parent
        width: hero.side * 0.92
        height: width
        radius: width * 0.3
        color: "#1FD97757"
    }

    Rectangle {
        anchors.centerIn: parent
        width: hero.side * 0.7
        height: width
        radius: width * 0.26
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.primary }
            GradientStop { position: 1; color: Theme.primaryDeep }
        }

        Text {
            anchors.centerIn: parent
            text: "V"
            textFormat: Text.PlainText
            color: Theme.onPrimary
            font.pixelSize: Math.max(1, parent.height * 0.5)
            font.weight: Font.Bold
            Accessible.ignored: true
        }
    }
}
