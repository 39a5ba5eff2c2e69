import QtQuick
import Vandrel

// The configuration-error screen of the home page, loaded by its address (see HomePage.qml).
ConfigurationErrorPage {
    property HomePageState home

    objectName: "home-config-error"
    message: home ? home.configErrorText : ""
}
