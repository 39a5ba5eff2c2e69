import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The root view: the scopes every screen sits in and, inside them, the root navigator with
// the home page at its bottom. C++ and the screens reach the navigator through the
// AppNavigator singleton.
ActivityRegistryScope {
    id: root

    anchors.fill: parent

    // The text scale of every screen: its keys, its notice, and the factor the Theme hands to
    // every font size.
    DesktopFontScaleScope {
        id: textScale

        objectName: "desktop-font-scale-scope"
        anchors.fill: parent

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

        FontScaleNotice {
            message: textScale.notice
        }
    }

    Binding {
        target: Theme
        property: "fontScale"
        value: textScale.factor
    }
}
