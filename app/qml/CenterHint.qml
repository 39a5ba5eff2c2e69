import QtQuick
import Vandrel

// One hint text centred in the page: the loading view's body, and what a screen shows while
// it has nothing else to show.
Item {
    id: hint

    property alias text: label.text

    anchors.fill: parent

    Text {
        id: label

        textFormat: Text.PlainText
        objectName: "center-hint-text"
        anchors.centerIn: parent
        // The hint sits a little below the centre line, as under an absent spinner.
        anchors.verticalCenterOffset: 14
        color: Theme.hintText
        font.pixelSize: 14.5 * Theme.fontScale
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
    }
}
