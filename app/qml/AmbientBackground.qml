import QtQuick
import Vandrel

// The warm page background with its glow; the content lies on top.
Item {
    id: root

    property int page: AmbientGlow.Standard

    default property alias content: contentArea.data
    // What glass panels on this page blur by default: the background and its glow, without
    // the content (a panel is part of the content and cannot blur itself).
    readonly property Item glassBackdrop: backdropLayer

    Item {
        id: backdropLayer
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            color: Theme.pageBackground
        }

        AmbientGlow {
            anchors.fill: parent
            page: root.page
        }
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }
}
