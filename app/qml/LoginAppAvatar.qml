import QtQuick
import Vandrel

// The app's mark on the sign-in screen: a "V" on the brand gradient; the layout sizes it.
Rectangle {
    objectName: "login-app-avatar"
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
        font.pixelSize: parent.height * 0.5
        font.weight: Font.Bold
    }
}
