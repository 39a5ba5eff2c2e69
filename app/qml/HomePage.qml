import QtQuick
import Vandrel

// The screen at the bottom of the navigator; every other screen is pushed above it. The page
// state owns the application's object graph and says which one of its screens shows; this view
// only shows it. Only the current screen is loaded, so a screen left behind lets go of its items.
//
// The login page and the loading hint are named here. Every other screen comes by its address
// (the Home*Screen files), and so does the people picker, only while it is asked for: a page
// that named their types would have the QML engine load and prepare all their views, and the
// signed-in window's hundreds of them, before the login page shows.
Rectangle {
    id: page

    objectName: "home-page"
    color: Theme.pageBackground

    HomePageState {
        id: home

        objectName: "home-page-state"
        window: page.Window.window
        dialogParent: page
    }

    Loader {
        id: screenLoader

        objectName: "home-screen-loader"
        anchors.fill: parent
        sourceComponent: {
            switch (home.screen) {
            case "login":
                return loginScreen
            case "configError":
            case "garmentTenant":
            case "signedIn":
            case "assistantError":
                return null
            default:
                return loadingScreen
            }
        }
    }

    // The screens by address take the page state whole and read from it what they show.
    Loader {
        id: addressedScreenLoader

        objectName: "home-addressed-screen-loader"
        anchors.fill: parent
        source: {
            switch (home.screen) {
            case "configError":
                return "HomeConfigErrorScreen.qml"
            case "garmentTenant":
                return "HomeTenantScreen.qml"
            case "signedIn":
                return "HomeWorkspaceScreen.qml"
            case "assistantError":
                return "HomeAssistantErrorScreen.qml"
            default:
                return ""
            }
        }
    }

    Binding {
        target: addressedScreenLoader.item
        property: "home"
        value: home
    }

    Component {
        id: loadingScreen

        CenterHint {
            objectName: "home-loading"
            text: "加载中…"
        }
    }

    Component {
        id: loginScreen

        LoginPage {
            objectName: "home-login"
        }
    }

    // The login page shows the page state, which its component cannot name: it is handed over
    // here.
    Binding {
        target: screenLoader.item as LoginPage
        property: "pageModel"
        value: home.loginPage
    }

    SignOutDialog {
        dialogs: home.dialogs
    }

    PellumBookDialog {
        dialogs: home.dialogs
    }

    Loader {
        id: personPickerLoader

        objectName: "home-person-picker-loader"
        active: home.personPickers.current !== null
        source: active ? "HomePersonPickerLayer.qml" : ""
    }

    Binding {
        target: personPickerLoader.item
        property: "pickerModel"
        value: home.personPickers.current
    }

    PageNotice {
        id: notice

        objectName: "home-notice"
    }

    Connections {
        target: home

        function onNoticeRequested(text, durationMs) {
            notice.show(text, durationMs)
        }
    }
}
