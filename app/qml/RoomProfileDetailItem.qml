import QtQuick
import Vandrel

// One line of the human profile card's details: a grey label and its value, read as one.
Row {
    id: item

    property string label
    property string value

    spacing: Theme.spacingM
    Accessible.role: Accessible.StaticText
    Accessible.name: item.label + " " + item.value

    Text {
        width: 64
        text: item.label
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }

    Text {
        width: item.width - 64 - Theme.spacingM
        text: item.value
        textFormat: Text.PlainText
        color: Theme.textPrimary
        elide: Text.ElideRight
        font.pixelSize: 13 * Theme.fontScale
    }
}
