import QtQuick
import Vandrel

// One line of a CSV artifact as it stands in the file: selectable monospaced text with 8 px
// above and below and a 1 px divider under it. A line too long for one row goes on in the rows
// after it (`continued`), the divider under its last (`lineEnd`).
Item {
    id: row

    required property string lineText
    required property bool continued
    required property bool lineEnd
    required property int index

    implicitHeight: line.implicitHeight + (row.continued ? 0 : 8) + (row.lineEnd ? 8 + 1 : 0)

    TextEdit {
        id: line
        objectName: "artifact-csv-line"
        y: row.continued ? 0 : 8
        width: parent.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        textFormat: TextEdit.PlainText
        text: row.lineText
        color: Theme.textPrimary
        selectionColor: Theme.selection
        font: Theme.monoAt(12 * Theme.fontScale, 400)
        Accessible.role: Accessible.EditableText
        Accessible.name: row.lineText
        Accessible.readOnly: true

        ArtifactTextCopyMenu {
            anchors.fill: parent
        }
    }

    Rectangle {
        visible: row.lineEnd
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
