import QtQuick
import Vandrel

// Marks the place of a part of the window that is still to come: a dashed frame with its name
// and a line of what it will hold.
Rectangle {
    id: section

    property string title
    property string detail

    color: "transparent"
    radius: Theme.radiusM
    border.width: 1
    border.color: Theme.outline

    Accessible.role: Accessible.StaticText
    Accessible.name: title

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingXs

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: section.title
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: section.detail !== ""
            text: section.detail
            textFormat: Text.PlainText
            color: Theme.hintText
            font.pixelSize: 12 * Theme.fontScale
            wrapMode: Text.Wrap
        }
    }
}
