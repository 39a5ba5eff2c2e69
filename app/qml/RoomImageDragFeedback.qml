import QtQuick
import Vandrel

// The card of a room image being dragged into the composer: 96 × 96, white with rounded
// corners and a soft edge, filled with the picture (cover, decoded at the bubble's width, so it
// comes from the image cache), and a green plus badge over its bottom-right corner. It is the
// drag's source: the composer's drop target reads `dragRef` from it.
Item {
    id: root

    // The RoomImageDragRef as a map.
    property var dragRef: ({})
    property string url
    property int decodeWidth: 190
    property int attempt: 0

    width: 96
    height: 96
    Drag.dragType: Drag.Internal
    Drag.hotSpot.x: 48
    Drag.hotSpot.y: 48
    Drag.keys: ["application/x-vandrel-room-image"]
    Drag.supportedActions: Qt.CopyAction

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 14
        color: "#1A000000"
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "white"
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: 10
        color: "#edeae5"
        visible: picture.status === "failed"

        RoomIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            kind: "image"
        }
    }

    RoomNetworkImage {
        id: picture
        anchors.fill: parent
        anchors.margins: 3
        // Nothing is loaded until a drag shows the card.
        url: root.visible ? root.url : ""
        decodeWidth: root.decodeWidth
        attempt: root.attempt
        radius: 10
        cover: true
    }

    Rectangle {
        x: parent.width - width + 6
        y: parent.height - height + 6
        width: 26
        height: 26
        radius: 13
        color: "#20b26b"

        Rectangle {
            anchors.centerIn: parent
            width: 14
            height: 2.5
            radius: 1
            color: "white"
        }

        Rectangle {
            anchors.centerIn: parent
            width: 2.5
            height: 14
            radius: 1
            color: "white"
        }
    }
}
