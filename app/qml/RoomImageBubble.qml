import QtQuick
import QtQuick.Window
import Vandrel

// An image message's bubble: the picture at the size its metadata gives (fitted into 190 ×
// 260; 190 × 260 while unknown), decoded once at 190 × the screen's pixel ratio, rounded by
// 12. While it loads the space stays reserved on the placeholder fill; a failed load shows
// "图片无法显示" and "点按重试"; an upload on its way is dimmed under a spinner. A tap opens the
// preview with the picture the bubble decoded as its thumbnail, and the save when the room has
// its file cache. Keyed "room-image-bubble:" and the resource id.
Item {
    id: bubble

    property RoomMediaContext media
    // roomMediaBodyOf of the row.
    property var body: ({})
    property int retryCount: 0

    readonly property string resourceId: bubble.body.resourceId !== undefined ? bubble.body.resourceId : ""
    readonly property string url: bubble.body.url !== undefined ? bubble.body.url : ""
    readonly property real displayWidth: bubble.body.displayWidth !== undefined ? bubble.body.displayWidth : 0
    readonly property real displayHeight: bubble.body.displayHeight !== undefined ? bubble.body.displayHeight : 0
    readonly property bool sized: bubble.displayWidth > 0 && bubble.displayHeight > 0
    readonly property bool uploading: bubble.body.rowState === "pending"
    readonly property real devicePixelRatio: Screen.devicePixelRatio
    readonly property int decodeWidth: Math.round(Math.max(1, bubble.devicePixelRatio) * 190)
    readonly property string loadStatus: image.status

    // On the desktop a sent image can be dragged into the composer: what it carries, or an
    // empty map where the page or the row does not allow it.
    readonly property var dragRef: bubble.media !== null && bubble.media.imageDragOffered
                                   ? bubble.media.imageDragRefOf(bubble.body.seq !== undefined ? bubble.body.seq : 0)
                                   : ({})
    readonly property bool draggable: bubble.dragRef.seq !== undefined
    readonly property alias dragging: dragHandler.active

    objectName: "room-image-bubble:" + bubble.resourceId
    opacity: dragHandler.active ? 0.45 : 1
    implicitWidth: bubble.sized ? bubble.displayWidth : 190
    implicitHeight: bubble.sized ? bubble.displayHeight : 260
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: bubble.uploading ? "图片发送中" : image.status === "failed" ? "图片无法显示，点按重试" : "查看图片"
    Accessible.onPressAction: bubble.activate()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            bubble.activate()
            event.accepted = true
        }
    }

    Rectangle {
        objectName: "room-image-placeholder"
        anchors.fill: parent
        // A picture on its way has no address yet: the fill waits under the spinner.
        visible: image.status === "loading" || (bubble.uploading && image.status === "failed")
        radius: 12
        color: "#edeae5"
    }

    RoomNetworkImage {
        id: image

        objectName: "room-image"
        anchors.fill: parent
        url: bubble.url
        decodeWidth: bubble.decodeWidth
        attempt: bubble.retryCount
        radius: 12
    }

    Rectangle {
        objectName: "room-image-retry:" + bubble.resourceId
        anchors.fill: parent
        visible: image.status === "failed" && !bubble.uploading
        radius: 12
        color: "#edeae5"

        Column {
            anchors.centerIn: parent
            spacing: 4

            RoomIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 20
                height: 20
                kind: "imageOff"
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "图片无法显示"
                textFormat: Text.PlainText
                color: "#8a8a8a"
                font.pixelSize: 12 * Theme.fontScale
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "点按重试"
                textFormat: Text.PlainText
                color: "#c25e3f"
                font.pixelSize: 11.5 * Theme.fontScale
                font.weight: Font.DemiBold
            }
        }
    }

    Rectangle {
        objectName: "room-image-uploading"
        anchors.fill: parent
        visible: bubble.uploading
        radius: 12
        color: "#59000000"

        RoomIcon {
            anchors.centerIn: parent
            width: 26
            height: 26
            kind: "spinner"
            color: "#ffffff"
        }
    }

    ExclusiveTapHandler {
        onTapped: bubble.activate()
    }

    // Only the primary button drags, one drag at a time; the bubble stays where it is while
    // the card follows the pointer. The card's drag starts with the handler and ends with it:
    // the release drops it on the target under the pointer; a drag the handler lost (Escape,
    // another grab) is cancelled and drops nothing.
    DragHandler {
        id: dragHandler
        objectName: "room-image-drag"
        enabled: bubble.draggable
        acceptedButtons: Qt.LeftButton
        target: null

        onActiveChanged: {
            if (active) {
                dragCard.Drag.start()
            } else if (dragCard.Drag.active) {
                dragCard.Drag.drop()
            }
        }
        onCanceled: {
            if (dragCard.Drag.active)
                dragCard.Drag.cancel()
        }
    }

    // The card under the pointer while dragging, above every other view.
    RoomImageDragFeedback {
        id: dragCard

        objectName: "room-image-drag-feedback"
        dragRef: bubble.dragRef
        url: bubble.url
        decodeWidth: bubble.decodeWidth
        attempt: bubble.retryCount
        parent: dragHandler.active && bubble.Window.contentItem ? bubble.Window.contentItem : bubble
        visible: dragHandler.active
        z: 10000
        x: dragHandler.centroid.scenePosition.x - 48
        y: dragHandler.centroid.scenePosition.y - 48
    }

    Component {
        id: previewComponent

        ImagePreviewDialog {}
    }

    // The error view's tap reloads; any other tap opens the preview.
    function activate() {
        if (image.status === "failed") {
            image.evict(bubble.url)
            bubble.retryCount += 1
            return
        }
        const dialog = previewComponent.createObject(bubble, {
            url: bubble.url,
            thumbnailDecodeWidth: bubble.decodeWidth,
            saveOffered: bubble.media !== null && bubble.media.hasFileCache,
            media: bubble.media
        }) as ImagePreviewDialog
        if (!dialog)
            return
        dialog.saveRequested.connect(() => {
            if (bubble.media)
                bubble.media.saveFile(bubble.body.meta)
        })
        dialog.open()
    }
}
