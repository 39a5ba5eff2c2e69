import QtQuick
import Vandrel

// A short notice at the foot of a page: one line of text that goes away by itself.
Rectangle {
    id: notice

    property string text

    // Shows `message` for `durationMs`, replacing a notice still shown.
    function show(message, durationMs) {
        notice.text = message
        hideTimer.interval = Math.max(1, durationMs)
        hideTimer.restart()
    }

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: Theme.spacingXl
    width: Math.min(parent.width - 2 * Theme.spacingXl, label.implicitWidth + 2 * Theme.spacingL)
    height: label.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusS
    color: Theme.textPrimary
    visible: hideTimer.running && text !== ""

    Text {
        id: label

        objectName: "page-notice-text"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingL
        horizontalAlignment: Text.AlignHCenter
        text: notice.text
        textFormat: Text.PlainText
        color: Theme.onPrimary
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        font.pixelSize: 14 * Theme.fontScale
        wrapMode: Text.Wrap
    }

    Timer {
        id: hideTimer

        repeat: false
    }
}
