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
            message: home.configErrorText
        }
    }

    Component {
        id: loginScreen

        LoginPage {
            objectName: "home-login"
            pageModel: home.loginPage
        }
    }

    Component {
        id: tenantScreen

        CustomerTenantSelectionPage {
            objectName: "home-tenant-page"
            pageModel: home.tenantPage
        }
    }

    Component {
        id: workspaceScreen

        // Stands in for the desktop workspace until its own view arrives.
        WorkspacePlaceholder {
            objectName: "home-workspace"
            title: home.workspaceTitle
            displayName: home.displayName
            accountLabel: home.accountLabel
            signOutAvailable: home.canSignOut
            onSignOut: home.signOut()
        }
    }

    Component {
        id: assistantErrorScreen

        AssistantErrorView {
            objectName: "home-assistant-error"
            signOutAvailable: home.canSignOut
            onRetry: home.retryAssistant()
            onSignOut: home.signOut()
        }
    }

    SignOutDialog {
        dialogs: home.dialogs
    }

    PellumBookDialog {
        dialogs: home.dialogs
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
