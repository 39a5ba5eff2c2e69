import QtQuick
import Vandrel

// The root view. Pages join it as they are built; until then it is the empty page.
AppKeyboardDismissScope {
    id: root

    anchors.fill: parent

    Rectangle {
        objectName: "root-empty-page"
        anchors.fill: parent
        color: Theme.pageBackground
    }
}
