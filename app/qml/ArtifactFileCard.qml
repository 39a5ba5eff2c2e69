import QtQuick
import Vandrel

// The compact card of an artifact: its type badge, name and status line as the preview target,
// and the download target. The host gives the values of the card (ArtifactFileCardView: the
// key, the shortened name, the status, what is enabled) and acts on the two requests; the card
// keeps nothing of its own.
Rectangle {
    id: root

    property string key: "artifact-file-card"
    property string badge
    property string name
    property string shortName
    property string sizeText
    property string status
    property string statusLine
    property bool previewEnabled
    property bool downloadEnabled
    property bool downloading

    signal previewRequested()
    signal downloadRequested()

    objectName: root.key
    implicitWidth: 360
    implicitHeight: Math.max(68, content.implicitHeight + 16)
    width: Math.min(360, implicitWidth)
    radius: 12
    color: "#ffffff"
    border.width: 1
    border.color: Theme.outline
    Accessible.role: Accessible.Grouping
    Accessible.name: "文件 " + root.name + "，" + root.sizeText + "，" + root.status

    Row {
        id: content

        anchors.verticalCenter: parent.verticalCenter
        x: 1
        width: parent.width - 2
        height: 52

        PressSurface {
            id: previewTarget

            objectName: "artifact-file-preview-target"
            width: content.width - divider.width - downloadTarget.width
            height: content.height
            color: "transparent"
            radius: 11
            enabled: root.previewEnabled
            Accessible.name: root.previewEnabled ? "预览 " + root.name : root.name + " 暂不可预览"
            onActivated: root.previewRequested()

            Rectangle {
                id: badgeBox

                x: 11
                anchors.verticalCenter: parent.verticalCenter
                width: 38
                height: 38
                radius: 8
                color: Theme.primaryTint

                Text {
                    anchors.centerIn: parent
                    text: root.badge
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 9.5 * Theme.fontScale
                    font.bold: true
                }
            }

            Column {
                anchors.left: badgeBox.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3

                Text {
                    objectName: "artifact-file-name"
                    width: parent.width
                    text: root.shortName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pixelSize: 13 * Theme.fontScale
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }

                Text {
                    objectName: "artifact-file-status"
                    width: parent.width
                    text: root.statusLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "#666666"
                    font.pixelSize: 11.5 * Theme.fontScale
                    Accessible.ignored: true
                }
            }
        }

        Rectangle {
            id: divider

            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 44
            color: Theme.divider
        }

        PressSurface {
            id: downloadTarget

            objectName: "artifact-file-download-target"
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 10
            color: "transparent"
            enabled: root.downloadEnabled
            Accessible.name: "下载 " + root.name
            Accessible.description: root.downloadEnabled ? "下载原件" : "当前不可下载"
            onActivated: root.downloadRequested()

            ArtifactProgressRing {
                objectName: "artifact-file-download-spinner"
                anchors.centerIn: parent
                width: 18
                height: 18
                stroke: 2
                visible: root.downloading
            }

            ArtifactIcon {
                objectName: "artifact-file-download-icon"
                anchors.centerIn: parent
                width: 20
                height: 20
                kind: "download"
                visible: !root.downloading
                color: root.downloadEnabled ? Theme.primary : "#9a9a9a"
            }
        }
    }
}
