import QtQuick
import Vandrel

// The card of a document in an assistant answer: the shared download-only card with the
// document's type badge, its status by the download's phase and tone, and a tap that goes
// anywhere unless the user may not download the file. The host gives the document and its
// download snapshot; what a tap does is the host's.
ArtifactDownloadOnlyCard {
    id: root

    property string docId
    property string mime
    property real size
    // "idle", "downloading", "ready" or "failed"; the failure by name, empty for none.
    property string phase: "idle"
    property real receivedBytes
    // -1 while unknown.
    property real totalBytes: -1
    property string failure
    readonly property AssistantDocCardState cardState: card

    key: card.cardKey
    typeLabel: card.typeLabel
    status: card.statusText
    tone: card.tone
    progress: card.progress
    tapEnabled: card.tappable

    AssistantDocCardState {
        id: card

        docId: root.docId
        name: root.name
        mime: root.mime
        size: root.size
        phase: root.phase
        receivedBytes: root.receivedBytes
        totalBytes: root.totalBytes
        failure: root.failure
    }
}
