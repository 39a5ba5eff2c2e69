import QtQuick
import Vandrel

// The renderer of a downloaded artifact: the view that fits `rendererKind` (the names of
// ArtifactRendererKind: "image", "video", "audio", "pdf", "text", "csv"; anything else shows
// "此格式暂不支持预览") over the local file at `filePath`. Each reads only that file and
// guards against files too large or hostile; while one prepares it shows "正在检查预览",
// and when it gives up "预览失败，可下载原件" and `renderFailed` with that text, once per
// file. Text and CSV share one view, as do audio and video: switching between them keeps the
// view, and the text already read.
Item {
    id: root

    property string filePath
    property string rendererKind
    property string fileName
    property string mimeType
    // Spinners stand still when the platform asks for reduced motion.
    property bool reducedMotion

    signal renderFailed(string message)

    readonly property string failureText: "预览失败，可下载原件"
    readonly property Item renderer: loader.item as Item
    property bool failureReported: false

    objectName: "artifact-renderer"
    Accessible.role: Accessible.Pane
    Accessible.name: root.fileName

    function reportFailure() {
        if (root.failureReported)
            return
        root.failureReported = true
        root.renderFailed(root.failureText)
    }

    onFilePathChanged: root.failureReported = false
    onRendererKindChanged: root.failureReported = false

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: {
            switch (root.rendererKind) {
            case "image":
                return imageRenderer
            case "video":
            case "audio":
                return mediaRenderer
            case "pdf":
                return pdfRenderer
            case "text":
            case "csv":
                return textRenderer
            default:
                return unsupportedView
            }
        }
    }

    // The loaded renderer gets its values through bindings: the components name nothing
    // outside themselves.
    readonly property ArtifactRendererBase shown: loader.item as ArtifactRendererBase
    readonly property bool shownFailed: root.shown !== null && root.shown.failed
    onShownFailedChanged: {
        if (root.shownFailed)
            root.reportFailure()
    }

    Binding {
        target: root.shown
        property: "kind"
        value: root.rendererKind
        when: root.shown !== null
    }

    Binding {
        target: root.shown
        property: "filePath"
        value: root.filePath
        when: root.shown !== null
    }

    Binding {
        target: root.shown
        property: "fileName"
        value: root.fileName
        when: root.shown !== null
    }

    Binding {
        target: root.shown
        property: "reducedMotion"
        value: root.reducedMotion
        when: root.shown !== null
    }

    Component {
        id: imageRenderer
        ArtifactImageRenderer {}
    }

    Component {
        id: mediaRenderer
        ArtifactMediaRenderer {}
    }

    Component {
        id: pdfRenderer
        ArtifactPdfRenderer {}
    }

    Component {
        id: textRenderer
        ArtifactTextRenderer {}
    }

    Component {
        id: unsupportedView
        ArtifactPreviewState {
            phase: "unsupported"
        }
    }
}
