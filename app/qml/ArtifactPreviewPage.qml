import QtQuick
import Vandrel

// One artifact full-window, where no side pane shows previews: a header with the back button,
// the file name and the download button, and the preview surface below it. The page reads its
// host's preview binding (the controller's selected snapshot, the artifact's download) and
// holds nothing; its host closes the preview once the page is gone.
Rectangle {
    id: root

    property ArtifactPreviewBinding binding
    property bool reducedMotion
    // Room kept free at the bottom and sides of the screen.
    property real bottomInset: 0
    property real sideInset: 0

    // The back button: the host closes the page when its navigation allows.
    signal closeRequested()

    objectName: "artifact-preview-page"
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: root.binding ? root.binding.fileName : ""

    Rectangle {
        id: header

        objectName: "artifact-preview-header"
        width: parent.width
        height: 56
        color: "#ffffff"

        ArtifactHeaderButton {
            objectName: "artifact-preview-back"
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            icon: "back"
            Accessible.name: "返回"
            Accessible.description: "返回对话"
            onActivated: root.closeRequested()
        }

        Text {
            objectName: "artifact-preview-title"
            anchors.left: parent.left
            anchors.leftMargin: 56
            anchors.right: download.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.binding ? ArtifactText.middleEllipsize(root.binding.fileName, 28) : ""
            textFormat: Text.PlainText
            maximumLineCount: 1
            clip: true
            color: Theme.textPrimary
            font.pixelSize: 15 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
            Accessible.description: root.binding ? root.binding.fileName : ""
        }

        ArtifactHeaderButton {
            id: download

            objectName: "artifact-preview-download"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon: "download"
            enabled: root.binding !== null && root.binding.downloadEnabled
            busy: root.binding !== null && root.binding.downloading
            Accessible.name: "下载原件"
            Accessible.description: "下载原件"
            onActivated: root.binding.download()
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }

    ArtifactPreviewSurface {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.leftMargin: root.sideInset
        anchors.right: parent.right
        anchors.rightMargin: root.sideInset
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.bottomInset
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
