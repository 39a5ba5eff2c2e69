import QtQuick
import Vandrel

// The desktop shell's file preview at the window's right edge: a 48-pixel header with the file
// name, the download and the close buttons, a hairline, and the preview surface of the shown
// artifact.
Rectangle {
    id: root

    property ArtifactPreviewBinding binding
    property bool reducedMotion

    signal closeRequested()

    objectName: "desktop-file-preview-pane"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: "文件预览"

    Rectangle {
        id: header

        width: parent.width
        height: 48
        color: "#ffffff"

        Text {
            objectName: "desktop-file-preview-title"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: download.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: root.binding ? ArtifactText.middleEllipsize(root.binding.fileName, 24) : ""
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
            Accessible.description: root.binding ? root.binding.fileName : ""
        }

        ArtifactHeaderButton {
            id: download

            objectName: "desktop-file-preview-download"
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            icon: "download"
            iconSize: 18
            enabled: root.binding !== null && root.binding.downloadEnabled
            busy: root.binding !== null && root.binding.downloading
            progress: root.binding ? root.binding.downloadProgress : -1
            Accessible.name: "下载原件"
            Accessible.description: "下载原件"
            onActivated: root.binding.download()
        }

        ArtifactHeaderButton {
            id: close

            objectName: "desktop-file-preview-close"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            icon: "close"
            iconSize: 16
            Accessible.name: "关闭文件预览"
            Accessible.description: "关闭文件预览"
            onActivated: root.closeRequested()
        }
    }

    Rectangle {
        id: hairline

        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }

    ArtifactPreviewSurface {
        anchors.top: hairline.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        fileName: root.binding ? root.binding.fileName : ""
        mimeType: root.binding ? root.binding.mime : ""
        phase: root.binding ? root.binding.phase : "checking"
        localPath: root.binding ? root.binding.localPath : ""
        receivedBytes: root.binding ? root.binding.receivedBytes : 0
        totalBytes: root.binding ? root.binding.totalBytes : -1
        contentType: root.binding ? root.binding.contentType : ""
        retryAvailable: root.binding !== null && root.binding.hasArtifact
        reducedMotion: root.reducedMotion
        onRetryRequested: root.binding.retry()
    }
}
