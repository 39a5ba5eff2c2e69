import QtQuick
import Vandrel

// One row of the bundle viewer: a date separator (the label in a small centred chip), or one
// message of the record with the sender's avatar, name and time, and its body: the text, a
// file card (the room's own when the room gives its file cache, else a read-only card), an
// artifact's read-only card, or "[不支持的消息]".
Item {
    id: row

    property bool separator: false
    property string key
    property string dateLabel
    property string sender
    property string time
    property string bodyKind
    property string text
    property string fileName
    property string fileSizeLabel
    property bool fileIsImage: false
    property var artifactCard: ({})
    property var mediaBody: ({})
    property RoomMediaContext media: null

    objectName: row.key
    // A message is told with who sent it and when, its body inside; a separator by its chip.
    Accessible.ignored: row.separator
    Accessible.role: Accessible.ListItem
    Accessible.name: row.sender + "，" + row.time
    implicitHeight: row.separator ? chip.height + 2 * Theme.spacingS
                                  : Math.max(avatar.height, texts.implicitHeight) + Theme.spacingM

    Rectangle {
        id: chip

        anchors.centerIn: parent
        visible: row.separator
        width: chipText.implicitWidth + 20
        height: chipText.implicitHeight + 6
        radius: height / 2
        color: Theme.pageBackground

        Text {
            id: chipText

            anchors.centerIn: parent
            text: row.dateLabel
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: row.dateLabel
        }
    }

    RoomAvatar {
        id: avatar

        x: Theme.spacingL
        y: Theme.spacingXs
        visible: !row.separator
        width: 34
        height: 34
        title: row.sender
        isGroup: false
    }

    Column {
        id: texts

        visible: !row.separator
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        y: Theme.spacingXs
        spacing: 4

        Row {
            width: parent.width
            spacing: Theme.spacingS

            Text {
                width: Math.min(implicitWidth, parent.width - timeText.implicitWidth - Theme.spacingS)
                text: row.sender
                textFormat: Text.PlainText
                color: Theme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13 * Theme.fontScale
                Accessible.ignored: true
            }

            Text {
                id: timeText

                text: row.time
                textFormat: Text.PlainText
                color: Theme.hintText
                font.pixelSize: 12 * Theme.fontScale
                Accessible.ignored: true
            }
        }

        Loader {
            id: body

            width: Math.min(implicitWidth, parent.width)
        }
    }

    function loadBody() {
        if (row.separator) {
            body.source = ""
            return
        }
        switch (row.bodyKind) {
        case "text":
            body.setSource("RoomBundleDetailText.qml", {
                text: row.text
            })
            return
        case "file":
            if (row.media !== null && row.media.hasFileCache) {
                body.setSource("RoomFileCard.qml", {
                    media: row.media,
                    body: row.mediaBody
                })
                return
            }
            body.setSource("RoomBundleReadOnlyFile.qml", {
                fileName: row.fileName,
                sizeLabel: row.fileSizeLabel,
                image: row.fileIsImage
            })
            return
        case "artifact":
            body.setSource("ArtifactFileCard.qml", {
                key: row.artifactCard.key,
                badge: row.artifactCard.badge,
                name: row.artifactCard.name,
                shortName: row.artifactCard.shortName,
                sizeText: row.artifactCard.sizeText,
                status: row.artifactCard.status,
                statusLine: row.artifactCard.statusLine,
                previewEnabled: false,
                downloadEnabled: false,
                downloading: false
            })
            return
        default:
            body.setSource("RoomBundleDetailText.qml", {
                text: "[不支持的消息]",
                muted: true
            })
        }
    }

    Component.onCompleted: row.loadBody()
    onKeyChanged: row.loadBody()
    onBodyKindChanged: row.loadBody()
    onTextChanged: row.loadBody()
    onMediaChanged: row.loadBody()
}
