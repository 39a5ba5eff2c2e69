import QtQuick
import Vandrel

// What the room page shows while files are dragged over it: an accent-tinted area with an
// accent border and a white card naming the room the files will be sent to. It never takes the
// pointer, so the drag stays with the page's drop target beneath it.
Item {
    id: overlay

    // The room's display title ("本会话" when it has none).
    property string title

    objectName: "desktop-drop-overlay"
    enabled: false

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 70
        anchors.bottomMargin: 200
        radius: Theme.radiusL
        color: Theme.primaryTint
        border.width: 2
        border.color: Theme.primary

        Rectangle {
            objectName: "desktop-drop-card"
            anchors.centerIn: parent
            width: Math.min(360, parent.width - 2 * Theme.spacingXl, label.implicitWidth + 2 * Theme.spacingXl)
            height: label.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusM
            color: "#ffffff"
            border.width: 1
            border.color: Theme.divider

            Text {
                id: label

                objectName: "desktop-drop-text"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingL)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "📥 松开发送文件到「" + overlay.title + "」"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 15 * Theme.fontScale
                font.weight: Font.Medium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
