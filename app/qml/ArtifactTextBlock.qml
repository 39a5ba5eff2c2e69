import QtQuick
import Vandrel

// A piece of a plain text artifact: selectable monospaced text 12.5 px high, 18 px from the
// sides, continuing the piece above it.
Item {
    id: piece

    required property string lineText

    implicitHeight: block.implicitHeight

    TextEdit {
        id: block
        objectName: "artifact-text-block"
        x: 18
        width: Math.max(0, piece.width - 36)
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: piece.lineText
        color: Theme.textPrimary
        selectionColor: Theme.selection
        font: Theme.monoAt(12.5 * Theme.fontScale, 400)
        Accessible.role: Accessible.EditableText
        Accessible.readOnly: true

        ArtifactTextCopyMenu {
            anchors.fill: parent
        }
    }
}
