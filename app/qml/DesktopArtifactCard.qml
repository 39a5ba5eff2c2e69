import QtQuick
import Vandrel

// The file card of an artifact as the desktop shell builds it: for an assistant answer's
// artifact, or with `message` for one in a room message; its values and actions come from the
// shell's file preview and follow every change of its controllers.
ArtifactFileCard {
    id: root

    property DesktopFilePreview preview
    property string artifactId
    property bool message
    readonly property int revision: root.preview ? root.preview.revision : -1
    readonly property var values: root.preview && root.revision >= 0
                                  ? (root.message ? root.preview.messageArtifactCard(root.artifactId)
                                                  : root.preview.artifactCard(root.artifactId))
                                  : ({})

    key: root.values.found ? root.values.key : "artifact-file-card"
    badge: root.values.found ? root.values.badge : ""
    name: root.values.found ? root.values.name : ""
    shortName: root.values.found ? root.values.shortName : ""
    sizeText: root.values.found ? root.values.sizeText : ""
    status: root.values.found ? root.values.status : ""
    statusLine: root.values.found ? root.values.statusLine : ""
    previewEnabled: root.values.found ? root.values.previewEnabled : false
    downloadEnabled: root.values.found ? root.values.downloadEnabled : false
    downloading: root.values.found ? root.values.downloading : false
    onPreviewRequested: root.message ? root.preview.openMessageArtifact(root.artifactId)
                                     : root.preview.openArtifact(root.artifactId)
    onDownloadRequested: root.message ? root.preview.downloadMessageArtifact(root.artifactId)
                                      : root.preview.downloadArtifact(root.artifactId)
}
