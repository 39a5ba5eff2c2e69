import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A text artifact: in plain mode the whole text as one selectable monospaced block in a
// vertical scroll area; in CSV mode one selectable row per line, built as it scrolls in.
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

    ArtifactRendererStatus {
        objectName: "artifact-text-status"
        anchors.fill: parent
        visible: source.phase !== "ready"
        phase: source.phase === "failed" ? "failed" : "checking"
    }

    ScrollView {
        id: plainScroll
        objectName: "artifact-text-plain"
        anchors.fill: parent
        visible: source.phase === "ready" && !root.csv
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextEdit {
            objectName: "artifact-text-block"
            x: 18
            y: 18
            width: plainScroll.availableWidth - 36
            height: implicitHeight + 18
            readOnly: true
            selectByMouse: true
            persistentSelection: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: plainScroll.visible ? source.text : ""
            color: Theme.textPrimary
            selectionColor: Theme.selection
            font: Theme.monoAt(12.5 * Theme.fontScale, 400)
            Accessible.role: Accessible.EditableText
            Accessible.name: root.fileName
            Accessible.readOnly: true

            ArtifactTextCopyMenu {
                anchors.fill: parent
            }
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
