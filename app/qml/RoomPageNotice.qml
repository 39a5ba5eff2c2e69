import QtQuick
import Vandrel

// The room page's notice: a dark bar at the page's foot while the page state holds a message
// (it clears it after 4 s).
Rectangle {
    id: notice

    property string text
    // A failure: drawn red.
    property bool error: false

    objectName: "room-notice"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: Theme.spacingXl
    width: Math.min(parent.width - 2 * Theme.spacingXl, label.implicitWidth + 2 * Theme.spacingL)
    height: label.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusS
    color: notice.error ? "#ff5f57" : Theme.textPrimary
    visible: text !== ""

    Text {
        id: label

        objectName: "room-notice-text"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingL)
        horizontalAlignment: Text.AlignHCenter
        text: notice.text
        textFormat: Text.PlainText
        color: Theme.onPrimary
        wrapMode: Text.Wrap
        font.pixelSize: 14 * Theme.fontScale
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
