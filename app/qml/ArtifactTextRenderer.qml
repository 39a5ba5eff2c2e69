import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A text artifact: in plain mode the whole text, selectable and monospaced, in a vertical
// scroll area; in CSV mode one selectable row per line, built as it scrolls in.
// Reading is ArtifactTextSource's (size, UTF-8 and line limits); the view only shows it.
ArtifactRendererBase {
    id: root

    readonly property bool csv: root.kind === "csv"
    failed: source.phase === "failed"

    Accessible.name: root.fileName

    ArtifactTextSource {
        id: source
        path: root.filePath
        csv: root.csv
    }

    ArtifactPreviewState {
        objectName: "artifact-text-status"
        reducedMotion: root.reducedMotion
        anchors.fill: parent
        visible: source.phase !== "ready"
        phase: source.phase === "failed" ? "failed" : "checking"
    }

    // One selectable monospaced text, laid out in pieces of some hundred lines as they scroll
    // in: a block of megabytes would hold the UI thread for seconds.
    ListView {
        id: plainList
        objectName: "artifact-text-plain"
        anchors.fill: parent
        visible: source.phase === "ready" && !root.csv
        clip: true
        model: visible ? source.blocks : null
        topMargin: 18
        bottomMargin: 18
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.Document
        Accessible.name: root.fileName

        delegate: ArtifactTextBlock {
            width: ListView.view.width
        }
    }

    ListView {
        id: csvList
        objectName: "artifact-csv-list"
        anchors.fill: parent
        anchors.margins: 16
        visible: source.phase === "ready" && root.csv
        clip: true
        model: visible ? source.rows : null
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: root.fileName

        delegate: ArtifactCsvRow {
            width: ListView.view.width
        }
    }
}
