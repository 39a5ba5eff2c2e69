import QtQuick
import Vandrel

// The card of a document in an assistant answer as the desktop shell builds it: its download
// state comes from the shell's document downloads and follows their every change; a tap
// downloads and saves it, opens the saved copy, or cancels a running download.
AssistantDocFileCard {
    id: root

    property DesktopFilePreview preview
    readonly property int revision: root.preview ? root.preview.revision : -1
    readonly property var values: root.preview && root.revision >= 0 ? root.preview.documentCard(root.docId) : ({})
    readonly property bool found: root.values.found === true

    name: root.found ? root.values.name : ""
    mime: root.found ? root.values.mime : ""
    size: root.found ? root.values.size : 0
    phase: root.found ? root.values.phase : "idle"
    receivedBytes: root.found ? root.values.receivedBytes : 0
    totalBytes: root.found ? root.values.totalBytes : -1
    failure: root.found ? root.values.failure : ""
    onTapped: {
        if (root.preview)
            root.preview.tapDocument(root.docId)
    }
}
