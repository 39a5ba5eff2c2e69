import QtQuick
import Vandrel

// The screen at the bottom of the navigator; every other screen is pushed above it. The page
// state owns the application's object graph and says which one of its screens shows; this view
// only shows it. Only the current screen is loaded, so a screen left behind lets go of its items.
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
            case "configError":
                return configErrorScreen
            case "login":
                return loginScreen
            case "garmentTenant":
                return tenantScreen
            case "signedIn":
                return workspaceScreen
            case "assistantError":
                return assistantErrorScreen
            default:
                return loadingScreen
            }
        }
    }

    Component {
        id: loadingScreen

        CenterHint {
            objectName: "home-loading"
            text: "加载中…"
        }
    }

    Component {
        id: configErrorScreen

        ConfigurationErrorPage {
            objectName: "home-config-error"
        }
    }

    Component {
        id: loginScreen

        LoginPage {
            objectName: "home-login"
        }
    }

    Component {
        id: tenantScreen

        CustomerTenantSelectionPage {
            objectName: "home-tenant-page"
        }
    }

    Component {
        id: workspaceScreen

        DesktopAssistantShell {
            objectName: "home-workspace"
        }
    }

    Component {
        id: assistantErrorScreen

        AssistantErrorView {
            objectName: "home-assistant-error"
        }
    }

    // The screens show the page state, which their components cannot name: it is handed to
    // whichever screen is loaded, and its requests are taken from it, here.
    Binding {
        target: screenLoader.item as ConfigurationErrorPage
        property: "message"
        value: home.configErrorText
    }
    Binding {
        target: screenLoader.item as LoginPage
        property: "pageModel"
        value: home.loginPage
    }
    Binding {
        target: screenLoader.item as CustomerTenantSelectionPage
        property: "pageModel"
        value: home.tenantPage
    }
    Binding {
        target: screenLoader.item as DesktopAssistantShell
        property: "inputs"
        value: home.shellInputs
    }
    Binding {
        target: screenLoader.item as AssistantErrorView
        property: "signOutAvailable"
        value: home.canSignOut
    }
    Connections {
        target: screenLoader.item as DesktopAssistantShell

        function onSignOut() {
            home.signOut()
        }
    }
    Connections {
        target: screenLoader.item as AssistantErrorView

        function onRetry() {
            home.retryAssistant()
        }
        function onSignOut() {
            home.signOut()
        }
    }

    SignOutDialog {
        dialogs: home.dialogs
    }

    PellumBookDialog {
        dialogs: home.dialogs
    }

    PersonPickerDialog {
        pickerModel: home.personPickers.current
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
