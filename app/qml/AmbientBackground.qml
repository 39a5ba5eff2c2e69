import QtQuick
import Vandrel

// The warm page background with its glow; the content lies on top.
Item {
    id: root

    property int page: AmbientGlow.Standard

    default property alias content: contentArea.data

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    AmbientGlow {
        anchors.fill: parent
        page: root.page
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }
}
