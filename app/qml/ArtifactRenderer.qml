import QtQuick
import Vandrel

// The renderer of a ready artifact: the local file, shown by the kind of its content. Until the
// renderers are built this is a labelled placeholder naming the file.
Item {
    id: root

    // The downloaded file and how to show it ("image", "video", "audio", "pdf", "text", "csv").
    property string filePath
    property string rendererKind
    property string fileName
    property string mimeType

    signal renderFailed(string message)

    objectName: "artifact-renderer"

    RoomBodyPlaceholder {
        anchors.centerIn: parent
        maxWidth: Math.max(160, root.width - 48)
        icon: "file"
        label: "预览稍后提供"
        detail: root.fileName
    }
}
