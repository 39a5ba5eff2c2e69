import QtQuick
import Vandrel

// The notice over a completed answer whose result is not a plain success (or is not known): an
// accent-tinted panel with a search-off icon for an empty result, an information icon
// otherwise, and the state's text in semibold.
Rectangle {
    id: notice

    property string text
    property bool searchOff: false

    implicitWidth: label.implicitWidth + 12 + 18 + 8 + 12
    implicitHeight: row.implicitHeight + 2 * 10
    radius: 11
    color: "#21D97757"
    border.width: 1
    border.color: Qt.rgba(Theme.primaryDeep.r, Theme.primaryDeep.g, Theme.primaryDeep.b, 0.2)

    Accessible.role: Accessible.StaticText
    Accessible.name: notice.text

    Row {
        id: row

        x: 12
        y: 10
        width: notice.width - 24
        spacing: 8

        AssistantIcon {
            objectName: "assistant-result-notice-icon"
            width: 18
            height: 18
            kind: notice.searchOff ? "searchOff" : "info"
            color: Theme.primaryDeep
        }

        Text {
            id: label

            width: row.width - 26
            text: notice.text
            textFormat: Text.PlainText
            color: "#FF383838"
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
}
