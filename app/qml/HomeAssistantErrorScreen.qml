import QtQuick
import Vandrel

// The screen of an assistant that could not be bound, loaded by its address (see HomePage.qml).
AssistantErrorView {
    property HomePageState home

    objectName: "home-assistant-error"
    signOutAvailable: home ? home.canSignOut : false
    onRetry: {
        if (home)
            home.retryAssistant()
    }
    onSignOut: {
        if (home)
            home.signOut()
    }
}
