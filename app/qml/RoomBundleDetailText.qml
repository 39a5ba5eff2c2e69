import QtQuick
import Vandrel

// The text of a message inside a forwarded chat record, selectable like a room's text; grey
// for the unsupported notice. Its holder sets its width, at most its natural one.
TextEdit {
    id: body

    property bool muted: false

    objectName: body.muted ? "room-bundle-detail-unsupported" : "room-bundle-detail-text"
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: body.muted ? Theme.hintText : Theme.textPrimary
    selectionColor: Theme.selection
    selectedTextColor: Theme.textPrimary
    font.pixelSize: 14 * Theme.fontScale
    Accessible.role: Accessible.StaticText
    Accessible.name: body.text
}
