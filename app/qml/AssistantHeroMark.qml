import QtQuick
import Vandrel

// The new conversation's hero: the program's mark drawn large on the brand gradient (no image
// file ships with the program), square at the height it is given.
Rectangle {
    id: root

    objectName: "desktop-assistant-hero-image"
    width: height
    radius: height * 0.24
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.primary }
        GradientStop { position: 1; color: Theme.primaryDeep }
    }

    Accessible.role: Accessible.Graphic
    Accessible.name: "VandrelAI"

    Text {
        anchors.centerIn: parent
        text: "V"
        textFormat: Text.PlainText
        color: Theme.onPrimary
        font.pixelSize: root.height * 0.5
        font.weight: Font.Bold
    }
}
