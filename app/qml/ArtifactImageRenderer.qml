import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// An image artifact, contained and centred, in a pan-and-zoom view (0.8 to 8 times): Ctrl with
// the wheel or a pinch zooms, + and - step, 0 fits again, and a zoomed picture is dragged.
// ArtifactImageView decodes it at the window's width in device pixels.
ArtifactRendererBase {
    id: root

    failed: image.phase === "failed"
    property real zoom: 1
    readonly property real minimumZoom: 0.8
    readonly property real maximumZoom: 8

    function zoomTo(value) {
        root.zoom = Math.max(root.minimumZoom, Math.min(root.maximumZoom, value))
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Graphic
    Accessible.name: root.fileName
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
            root.zoomTo(root.zoom * 1.25)
            event.accepted = true
        } else if (event.key === Qt.Key_Minus) {
            root.zoomTo(root.zoom / 1.25)
            event.accepted = true
        } else if (event.key === Qt.Key_0) {
            root.zoom = 1
            event.accepted = true
        }
    }
    onFilePathChanged: root.zoom = 1

    Flickable {
        id: flick
        objectName: "artifact-image-flick"
        anchors.fill: parent
        clip: true
        visible: image.phase === "ready"
        contentWidth: flick.width * root.zoom
        contentHeight: flick.height * root.zoom
        leftMargin: Math.max(0, (flick.width - flick.contentWidth) / 2)
        topMargin: Math.max(0, (flick.height - flick.contentHeight) / 2)
        boundsBehavior: Flickable.StopAtBounds
        interactive: root.zoom > 1
        ScrollBar.vertical: ScrollBar { policy: root.zoom > 1 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        ScrollBar.horizontal: ScrollBar { policy: root.zoom > 1 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        ArtifactImageView {
            id: image
            objectName: "artifact-image-view"
            width: flick.contentWidth
            height: flick.contentHeight
            source: root.filePath
        }

        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            target: null
            onWheel: event => root.zoomTo(root.zoom * (event.angleDelta.y > 0 ? 1.15 : 1 / 1.15))
        }

        PinchHandler {
            id: pinch
            target: null
            property real startZoom: 1
            onActiveChanged: {
                if (pinch.active)
                    pinch.startZoom = root.zoom
            }
            onActiveScaleChanged: {
                if (pinch.active)
                    root.zoomTo(pinch.startZoom * pinch.activeScale)
            }
        }
    }

    ArtifactPreviewState {
        objectName: "artifact-image-status"
        reducedMotion: root.reducedMotion
        anchors.fill: parent
        visible: image.phase !== "ready"
        phase: image.phase === "failed" ? "failed" : "checking"
    }
}
