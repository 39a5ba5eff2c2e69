import QtQuick
import Vandrel

// The signed-in screen of the home page, loaded by its address (see HomePage.qml).
DesktopAssistantShell {
    property HomePageState home

    objectName: "home-workspace"
    inputs: home ? home.shellInputs : null
    onSignOut: {
        if (home)
            home.signOut()
    }
}
