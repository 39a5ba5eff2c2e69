import QtQuick
import Vandrel

// The shell's notice of a download or save: a bar at the foot of the window that goes away by
// itself, or, with the saved file's path, stays with the action "在文件夹中显示" until it is
// dismissed. It never stands over a newer notice of the same place: one that comes later takes
// it down (giveWay), and while the pane beneath shows notices of its own there it keeps out of
// sight (`covered`).
Rectangle {
    id: notice

    property string text
    property string revealPath
    property bool shown
    // The pane beneath has its own notices at the window's foot: hidden meanwhile, not gone.
    property bool covered: false

    signal revealRequested(string path)

    function show(message, path) {
        notice.text = message
        notice.revealPath = path
        notice.shown = true
        if (path === "")
            hideTimer.restart()
        else
            hideTimer.stop()
    }

    // Another notice took the foot of the window after this one.
    function giveWay() {
        notice.shown = false
        hideTimer.stop()
    }

    objectName: "desktop-file-notice"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 48, row.implicitWidth + 32)
    height: 44
    radius: 10
    color: Theme.textPrimary
    visible: notice.shown && notice.text !== "" && !notice.covered

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 14

        Text {
            objectName: "desktop-file-notice-text"
            anchors.verticalCenter: parent.verticalCenter
            text: notice.text
            textFormat: Text.PlainText
            color: Theme.onPrimary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        PressSurface {
            objectName: "desktop-file-notice-reveal"
            anchors.verticalCenter: parent.verticalCenter
            visible: notice.revealPath !== ""
            width: revealLabel.implicitWidth + 12
            height: 30
            radius: 6
            color: "transparent"
            Accessible.name: "在文件夹中显示"
            onActivated: notice.revealRequested(notice.revealPath)

            Text {
                id: revealLabel

                anchors.centerIn: parent
                text: "在文件夹中显示"
                textFormat: Text.PlainText
                color: "#f0a68c"
                font.pixelSize: 14 * Theme.fontScale
                font.weight: Font.DemiBold
            }
        }

        PressSurface {
            objectName: "desktop-file-notice-dismiss"
            anchors.verticalCenter: parent.verticalCenter
            visible: notice.revealPath !== ""
            width: 28
            height: 28
            radius: 14
            color: "transparent"
            Accessible.name: "关闭"
            onActivated: notice.shown = false

            ArtifactIcon {
                anchors.centerIn: parent
                width: 14
                height: 14
                kind: "close"
                color: Theme.onPrimary
            }
        }
    }

    Timer {
        id: hideTimer

        interval: 4000
        onTriggered: notice.shown = false
    }
}
