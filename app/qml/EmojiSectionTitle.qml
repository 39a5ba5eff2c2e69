import QtQuick
import Vandrel

// A section title of the desktop emoji panel: 12 px, semi-bold, grey.
Text {
    textFormat: Text.PlainText
    leftPadding: 10
    topPadding: 10
    bottomPadding: 6
    font.pixelSize: 12 * Theme.fontScale
    font.weight: Font.DemiBold
    color: Theme.textSecondary
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
