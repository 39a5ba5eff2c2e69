import QtQuick
import Vandrel

// The screen at the bottom of the navigator; every other screen is pushed above it. The page
// state owns the application's object graph and says which screen shows: the loading view
// until the provider bootstrap has settled, then the login page, the configuration error or
// the signed-in workspace.
Rectangle {
    id: page

    objectName: "home-page"
    color: Theme.pageBackground

    HomePageState {
        id: home

        objectName: "home-page-state"
        window: page.Window.window
    }

    CenterHint {
        objectName: "home-loading"
        visible: home.screen === "loading"
        text: "加载中…"
    }

    // Stands in for the login page until its own view arrives.
    CenterHint {
        objectName: "home-login-placeholder"
        visible: home.screen === "login"
        text: "登录VandrelAI"
    }

    CenterHint {
        objectName: "home-config-error"
        visible: home.screen === "configError"
        text: home.configErrorText
    }

    // Stands in for the desktop workspace until its own view arrives.
    CenterHint {
        objectName: "home-signed-in-placeholder"
        visible: home.screen === "signedIn"
        text: "VandrelAI"
    }
}
