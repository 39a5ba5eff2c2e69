import QtQuick
import Vandrel

// One chip of the pending-images bar: the image at 48 x 48 (cover fit, corner radius 8), 6 px
// left free at its top and right for the remove badge.
Item {
    id: root

    property url source
    property bool removable: true

    signal tapped()
    signal removeTapped()

    width: 54
    height: 56

    Rectangle {
        id: frame

        x: 0
        y: 6
        width: 48
        height: 48
        radius: 8
        color: picture.status === "ready" ? "transparent" : Theme.hoverFill

        // Rounded as it is painted, so the corners are right under either scene graph.
        PendingImageThumbnail {
            id: picture

            objectName: "pending-image-picture"
            anchors.fill: parent
            source: root.source
            radius: 8
        }

        ComposerGlyph {
            objectName: "pending-image-broken"
            anchors.centerIn: parent
            visible: picture.status === "error"
            kind: "photo"
            color: Theme.textSecondary
        }

        MouseArea {
            anchors.fill: parent
            Accessible.role: Accessible.Button
            Accessible.name: "预览图片"
            onClicked: root.tapped()
        }
    }

    Rectangle {
        objectName: "pending-image-remove"
        visible: root.removable
        x: root.width - width
        y: 0
        width: 18
        height: 18
        radius: 9
        color: Theme.textPrimary

        Accessible.role: Accessible.Button
        Accessible.name: "移除图片"

        ComposerGlyph {
            anchors.centerIn: parent
            width: 12
            height: 12
            kind: "close"
            color: "white"
        }

        MouseArea {
            anchors.fill: parent
            onClicked: root.removeTapped()
        }
    }
}
