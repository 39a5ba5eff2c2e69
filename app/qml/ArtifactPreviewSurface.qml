import QtQuick
import Vandrel

// The body of the artifact preview page and pane: the renderer once the preview's bytes are on
// disk, else the status view of the snapshot's phase. It owns no transfer: it shows the
// snapshot it is given and asks its host to retry.
Rectangle {
    id: root

    // The descriptor's name and MIME type.
    property string fileName
    property string mimeType
    // The snapshot.
    property string phase: "checking"
    property string localPath
    property real receivedBytes: 0
    property real totalBytes: -1
    property string contentType
    property bool retryAvailable
    property bool reducedMotion

    signal retryRequested()

    objectName: "artifact-preview-surface"
    color: Theme.pageBackground

    ArtifactPreviewSurfaceState {
        id: surface

        phase: root.phase
        localPath: root.localPath
        receivedBytes: root.receivedBytes
        totalBytes: root.totalBytes
        contentType: root.contentType
        descriptorMime: root.mimeType
        retryGiven: root.retryAvailable
    }

    // The ready content keeps one key whatever the artifact, so a renderer of the same kind
    // stays and follows its new path; leaving the ready phases disposes of it.
    Loader {
        id: readyContent

        objectName: "artifact-preview-ready-content"
        anchors.fill: parent
        active: surface.ready
        visible: surface.ready
        sourceComponent: rendererComponent
    }

    Component {
        id: rendererComponent

        ArtifactRenderer {}
    }

    Binding {
        target: readyContent.item as ArtifactRenderer
        property: "filePath"
        value: surface.readyPath
        when: readyContent.item !== null
    }
    Binding {
        target: readyContent.item as ArtifactRenderer
        property: "rendererKind"
        value: surface.rendererKind
        when: readyContent.item !== null
    }
    Binding {
        target: readyContent.item as ArtifactRenderer
        property: "fileName"
        value: root.fileName
        when: readyContent.item !== null
    }
    Binding {
        target: readyContent.item as ArtifactRenderer
        property: "reducedMotion"
        value: root.reducedMotion
        when: readyContent.item !== null
    }
    Binding {
        target: readyContent.item as ArtifactRenderer
        property: "mimeType"
        value: root.contentType !== "" ? root.contentType : root.mimeType
        when: readyContent.item !== null
    }

    ArtifactPreviewState {
        anchors.fill: parent
        visible: !surface.ready
        phase: surface.statusPhase
        receivedBytes: surface.statusReceived
        totalBytes: surface.statusTotal
        retryAvailable: surface.retryOffered
        reducedMotion: root.reducedMotion
        onRetryRequested: root.retryRequested()
    }
}
