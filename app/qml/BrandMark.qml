import QtQuick
import Vandrel

// The program's mark at the head of the sidebar: a "V" on the brand gradient, 32 by 32 with
// corners of 8.
Rectangle {
    objectName: "desktop-assistant-brand"
    width: 32
    height: 32
    radius: 8
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.primary }
        GradientStop { position: 1; color: Theme.primaryDeep }
    }

    Accessible.role: Accessible.Graphic
    Accessible.name: "Vandrel"

    Text {
        anchors.centerIn: parent
        text: "V"
        textFormat: Text.PlainText
        color: Theme.onPrimary
        font.pixelSize: 16
        font.weight: Font.Bold
    }
}
