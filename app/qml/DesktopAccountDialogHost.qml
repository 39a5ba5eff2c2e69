import QtQuick
import Vandrel

// Where the account menu's dialogs appear over the signed-in window: each is made when it
// opens and dropped when it closes, so nothing of one opening carries over to the next.
Item {
    id: dialogHost

    property DesktopShellState shell: null
    property DesktopShellInputs inputs: null
    readonly property DesktopAccountDialogs dialogs: shell ? shell.accountDialogs : null

    Loader {
        id: updateLoader

        active: dialogHost.dialogs !== null && dialogHost.dialogs.softwareUpdateOpen
        sourceComponent: updateDialog
    }

    Component {
        id: updateDialog

        SoftwareUpdateDialog {}
    }

    Binding {
        target: updateLoader.item as SoftwareUpdateDialog
        property: "dialogs"
        value: dialogHost.dialogs
    }

    Loader {
        id: profileLoader

        active: dialogHost.dialogs !== null && dialogHost.dialogs.profileCardOpen
        sourceComponent: profileCard
    }

    Component {
        id: profileCard

        DesktopProfileCard {}
    }

    Binding {
        target: profileLoader.item as DesktopProfileCard
        property: "dialogs"
        value: dialogHost.dialogs
    }

    Binding {
        target: profileLoader.item as DesktopProfileCard
        property: "inputs"
        value: dialogHost.inputs
    }
}
