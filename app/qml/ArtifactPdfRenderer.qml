import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A PDF artifact: checked first (no encryption, at most 500 pages), then its pages one under
// the other with 8 px around each, on the page background, each drawn as it scrolls in.
ArtifactRendererBase {
    id: root

    failed: pdf.phase === "failed"

    Accessible.name: root.fileName

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    ArtifactPdfDocument {
        id: pdf
        path: root.filePath
    }

    ArtifactPdfPageList {
        objectName: "artifact-pdf-pages"
        anchors.fill: parent
        visible: pdf.phase === "ready"
        document: visible ? pdf : null
        Accessible.name: root.fileName
        delegate: ArtifactPdfPage {}
    }

    ArtifactPreviewState {
        objectName: "artifact-pdf-status"
        reducedMotion: root.reducedMotion
        anchors.fill: parent
        visible: pdf.phase !== "ready"
        phase: pdf.phase === "failed" ? "failed" : "checking"
    }
}
