import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The root view: the scopes every screen sits in and, inside them, the root navigator with
// the home page at its bottom. C++ and the screens reach the navigator through the
// AppNavigator singleton.
ActivityRegistryScope {
    id: root

    anchors.fill: parent

    // The desktop font scale scope belongs here, between the activity registry and the
    // keyboard scope, so its notice and its shortcuts cover every screen.
    AppKeyboardDismissScope {
        objectName: "app-keyboard-dismiss-scope"
        anchors.fill: parent

        StackView {
            id: navigator

            objectName: "app-navigator"
            anchors.fill: parent
            initialItem: HomePage {}

            Component.onCompleted: AppNavigator.attach(navigator)
        }
    }
}
