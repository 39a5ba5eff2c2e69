import QtQuick
import Vandrel

// A piece of a plain text artifact: monospaced text 12.5 px high, 18 px from the sides,
// continuing the piece above it. The view's one selection (over every piece) shows here as far
// as it reaches into this piece; the pointer sets it on the view, not on the piece.
Item {
    id: piece

    required property string lineText
    required property int blockStart
    property ArtifactTextSelection selection
    readonly property TextEdit edit: block

    implicitHeight: block.implicitHeight

    // Setting a selection edits the document, which tells of a change of its text and length:
    // the piece sets only what differs, and never from within its own setting.
    property bool showingSelection: false

    function showSelection() {
        if (piece.showingSelection)
            return
        const start = piece.selection ? piece.selection.startWithin(piece.blockStart, block.length) : -1
        const end = piece.selection ? piece.selection.endWithin(piece.blockStart, block.length) : -1
        const wanted = start >= 0 && end > start
        if (wanted && block.selectionStart === start && block.selectionEnd === end)
            return
        if (!wanted && block.selectionStart === block.selectionEnd)
            return
        piece.showingSelection = true
        if (wanted)
            block.select(start, end)
        else
            block.deselect()
        piece.showingSelection = false
    }

    // A reused piece gets another text: its part of the selection follows the new start and
    // length (never the text's own change, which a selection itself raises).
    onBlockStartChanged: piece.showSelection()
    Component.onCompleted: piece.showSelection()

    Connections {
        target: piece.selection

        function onChanged() {
            piece.showSelection()
        }
    }

    TextEdit {
        id: block
        objectName: "artifact-text-block"
        x: 18
        width: Math.max(0, piece.width - 36)
        readOnly: true
        selectByMouse: false
        persistentSelection: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: piece.lineText
        color: Theme.textPrimary
        selectionColor: Theme.selection
        selectedTextColor: Theme.textPrimary
        font: Theme.monoAt(12.5 * Theme.fontScale, 400)
        Accessible.role: Accessible.EditableText
        Accessible.readOnly: true
        onLengthChanged: piece.showSelection()
    }
}
