import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Vandrel

// What the image preview shows over the window: the image fitted into a stage that zooms
// (1 to 6) and pans, turned by quarter turns, with the toolbar at the bottom (zoom out, zoom
// in, rotate, and save when offered) and the close button at the top right. A network image
// shows its thumbnail (the very picture the bubble decoded) until the full image, decoded at
// the window's size, fades in over 160 ms; a failed load offers "重新加载".
Item {
    id: view

    // The picture's address; the width (device pixels) the caller decoded it at, 0 for none.
    property string url
    property int thumbnailDecodeWidth: 0
    property bool saveOffered: false
    // "loading", "ready" or "failed".
    property string phase: "loading"
    property string pendingPhase: ""
    property int attempt: 0

    readonly property bool compact: zoom.compactFor(view.width, view.height)
    readonly property real sideMargin: view.compact ? 12 : 40
    readonly property real bottomBase: view.compact ? 12 : 18
    readonly property ImagePreviewZoom zoomState: zoom
    readonly property real devicePixelRatio: Screen.devicePixelRatio

    signal closeRequested()
    signal saveRequested()

    objectName: "image-preview-viewport"
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: "图片预览"

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
            zoom.zoomIn()
            event.accepted = true
        } else if (event.key === Qt.Key_Minus) {
            zoom.zoomOut()
            event.accepted = true
        } else if (event.key === Qt.Key_R) {
            zoom.rotate()
            event.accepted = true
        }
    }

    property bool started: false

    Component.onCompleted: view.started = true
    // A new picture or thumbnail starts over with a fresh load.
    onUrlChanged: if (view.started) view.restart()
    onThumbnailDecodeWidthChanged: if (view.started) view.restart()

    // A reported phase takes effect once the frame that reported it is on screen.
    Connections {
        target: view.Window.window
        enabled: view.pendingPhase !== ""

        function onFrameSwapped() {
            view.applyPendingPhase()
        }
    }

    ImagePreviewZoom {
        id: zoom

        stageWidth: stage.width
        stageHeight: stage.height
    }

    // A tap beside the stage closes the preview, as a tap on a dialog's barrier does.
    ExclusiveTapHandler {
        onTapped: point => {
            const at = stage.mapFromItem(view, point.position)
            if (!stage.contains(at))
                view.closeRequested()
        }
    }

    Item {
        id: stage

        objectName: "image-preview-stage"
        x: view.sideMargin
        y: 48
        width: Math.max(0, view.width - 2 * view.sideMargin)
        height: Math.max(0, view.height - 48 - 68 - view.bottomBase)
        clip: true

        Item {
            id: content

            width: stage.width
            height: stage.height
            transform: [
                Scale {
                    xScale: zoom.scale
                    yScale: zoom.scale
                },
                Translate {
                    x: zoom.translateX
                    y: zoom.translateY
                }
            ]

            Item {
                id: turned

                readonly property bool sideways: zoom.quarterTurns % 2 === 1

                anchors.centerIn: parent
                width: turned.sideways ? content.height : content.width
                height: turned.sideways ? content.width : content.height
                rotation: zoom.quarterTurns * 90

                Rectangle {
                    objectName: "image-preview-placeholder"
                    anchors.fill: parent
                    visible: view.thumbnailDecodeWidth < 1 || thumbnail.status === "failed"
                    color: "#edeae5"
                }

                RoomNetworkImage {
                    id: thumbnail

                    objectName: "image-preview-thumbnail"
                    anchors.fill: parent
                    visible: view.thumbnailDecodeWidth > 0
                    url: view.thumbnailDecodeWidth > 0 ? view.url : ""
                    decodeWidth: view.thumbnailDecodeWidth
                }

                RoomNetworkImage {
                    id: full

                    objectName: "image-preview-full-image"
                    anchors.fill: parent
                    url: view.url
                    // Never beyond what the window can show.
                    decodeWidth: Math.max(1, Math.round(view.width * view.devicePixelRatio))
                    decodeHeight: Math.max(1, Math.round(view.height * view.devicePixelRatio))
                    attempt: view.attempt
                    opacity: view.phase === "ready" ? 1 : 0
                    onStatusChanged: view.reportStatus()
                    Component.onCompleted: view.reportStatus()

                    Behavior on opacity {
                        NumberAnimation {
                            duration: 160
                        }
                    }
                }
            }
        }

        DragHandler {
            id: pan

            property real lastX: 0
            property real lastY: 0

            target: null
            onActiveChanged: {
                pan.lastX = 0
                pan.lastY = 0
            }
            onTranslationChanged: {
                zoom.panBy(pan.translation.x - pan.lastX, pan.translation.y - pan.lastY)
                pan.lastX = pan.translation.x
                pan.lastY = pan.translation.y
            }
        }

        PinchHandler {
            id: pinch

            property real lastScale: 1

            target: null
            onActiveChanged: pinch.lastScale = 1
            onActiveScaleChanged: {
                zoom.zoomAt(pinch.activeScale / pinch.lastScale, pinch.centroid.position.x, pinch.centroid.position.y)
                pinch.lastScale = pinch.activeScale
            }
        }

        WheelHandler {
            onWheel: event => zoom.zoomAt(event.angleDelta.y > 0 ? 1.1 : 1 / 1.1, event.x, event.y)
        }

        ExclusiveTapHandler {
            onDoubleTapped: zoom.toggleDoubleTap()
        }
    }

    Rectangle {
        objectName: "image-preview-loading"
        visible: view.phase === "loading"
        anchors.centerIn: stage
        width: 42
        height: 42
        radius: 21
        color: "#8c1f1d1a"
        Accessible.role: Accessible.StaticText
        Accessible.name: "加载中"

        RoomIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            kind: "spinner"
            color: "#ffffff"
        }
    }

    Rectangle {
        objectName: "image-preview-failure"
        visible: view.phase === "failed"
        anchors.centerIn: stage
        width: failure.implicitWidth + 32
        height: failure.implicitHeight + 24
        radius: 12
        color: "#f7f5f2"

        Column {
            id: failure

            anchors.centerIn: parent
            spacing: 8

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "图片无法显示"
                textFormat: Text.PlainText
                color: "#8a8a8a"
                font.pixelSize: 12 * Theme.fontScale
            }

            PressSurface {
                objectName: "image-preview-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: retryLabel.implicitWidth + 20
                height: Math.max(32, retryLabel.implicitHeight + 12)
                radius: 8
                color: "transparent"
                Accessible.name: "重新加载"
                onActivated: view.retry()

                Text {
                    id: retryLabel

                    anchors.centerIn: parent
                    text: "重新加载"
                    textFormat: Text.PlainText
                    color: "#c25e3f"
                    font.pixelSize: 13 * Theme.fontScale
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    Rectangle {
        objectName: "image-preview-toolbar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: view.height - view.bottomBase - height
        width: tools.implicitWidth + 16
        height: 56
        radius: 28
        color: "transparent"

        Rectangle {
            objectName: "image-preview-toolbar-shadow"
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: 28
            color: "#1f000000"
        }

        Rectangle {
            objectName: "image-preview-toolbar-surface"
            anchors.fill: parent
            radius: 28
            color: "#ffffff"
            border.width: 1
            border.color: "#1f1d1a1a"
        }

        Row {
            id: tools

            anchors.centerIn: parent

            ImagePreviewToolButton {
                objectName: "image-preview-zoom-out"
                glyph: "zoomOut"
                glyphKey: "image-preview-zoom-out-icon"
                tip: "缩小"
                onActivated: zoom.zoomOut()
            }

            ImagePreviewToolButton {
                objectName: "image-preview-zoom-in"
                glyph: "zoomIn"
                glyphKey: "image-preview-zoom-in-icon"
                tip: "放大"
                onActivated: zoom.zoomIn()
            }

            Item {
                width: 17
                height: 48

                Rectangle {
                    objectName: "image-preview-toolbar-divider"
                    anchors.centerIn: parent
                    width: 1
                    height: 28
                    color: "#1f1d1a1a"
                }
            }

            ImagePreviewToolButton {
                objectName: "image-preview-rotate"
                glyph: "rotate"
                glyphKey: "image-preview-rotate-icon"
                tip: "向右旋转"
                onActivated: zoom.rotate()
            }

            ImagePreviewToolButton {
                objectName: "image-preview-save"
                visible: view.saveOffered
                glyph: "download"
                glyphKey: "image-preview-download-icon"
                tip: "保存"
                onActivated: view.saveRequested()
            }
        }
    }

    Rectangle {
        x: close.x
        y: close.y + 2
        width: close.width
        height: close.height
        radius: close.radius
        color: "#26000000"
    }

    ImagePreviewToolButton {
        id: close

        objectName: "image-preview-close"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 12
        anchors.rightMargin: 12
        width: 40
        height: 40
        radius: 20
        color: "#ffffff"
        glyph: "close"
        tip: "关闭预览"
        onActivated: view.closeRequested()
    }

    function reportStatus() {
        if (full.status === "ready")
            view.schedulePhase("ready")
        else if (full.status === "failed")
            view.schedulePhase("failed")
    }

    // A phase changes after the frame that reported it, once however often it was reported.
    function schedulePhase(next: string) {
        if (next === view.phase || next === view.pendingPhase)
            return
        view.pendingPhase = next
        if (!view.Window.window)
            view.applyPendingPhase()
    }

    function applyPendingPhase() {
        if (view.pendingPhase === "")
            return
        view.phase = view.pendingPhase
        view.pendingPhase = ""
    }

    function retry() {
        full.evict(view.url)
        view.restart()
    }

    function restart() {
        view.phase = "loading"
        view.pendingPhase = ""
        view.attempt += 1
    }
}
