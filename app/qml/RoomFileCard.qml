import QtQuick
import Vandrel

// A file message's card, 232 wide: the badge with the file's extension in its colour, the
// name, the size and the status line (upload, download, "点击打开", "点击下载", "已发送"), and
// a thin bar while a transfer runs. The whole card is one tap target: it opens the cached copy,
// or downloads the file first. Keyed "room-file-card:" and the resource id.
PressSurface {
    id: card

    property RoomMediaContext media
    // roomMediaBodyOf of the row.
    property var body: ({})

    readonly property string resourceId: card.body.resourceId !== undefined ? card.body.resourceId : ""
    readonly property string sizeLabel: card.body.sizeLabel !== undefined ? card.body.sizeLabel : ""

    objectName: "room-file-card:" + card.resourceId
    implicitWidth: 232
    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: "#ffffff"
    border.width: 1
    border.color: "#1f1d1a1a"
    Accessible.name: "文件 " + (card.body.name !== undefined ? card.body.name : "") + " " + cardState.statusText
    onActivated: cardState.activate()

    RoomFileCardState {
        id: cardState

        media: card.media
        body: card.body
    }

    Row {
        id: content

        x: 12
        y: 10
        width: card.width - 24
        spacing: 10

        Rectangle {
            objectName: "room-file-card-badge"
            width: 38
            height: 38
            radius: 9
            color: card.body.extColor !== undefined ? card.body.extColor : "#767676"

            Text {
                anchors.centerIn: parent
                text: card.body.extLabel !== undefined ? card.body.extLabel : "FILE"
                textFormat: Text.PlainText
                color: "#ffffff"
                font.bold: true
                font.pixelSize: 10.5 * Theme.fontScale
            }
        }

        Column {
            id: details

            width: content.width - 48
            spacing: 3

            // The line's own cut can fall just after the name's middle ellipsis: one ellipsis
            // then says the same, not two in a row.
            TextMetrics {
                id: nameFit

                font.pixelSize: 13 * Theme.fontScale
                font.weight: Font.DemiBold
                text: card.body.elidedName !== undefined ? card.body.elidedName : ""
                elide: Text.ElideRight
                elideWidth: details.width
                // Set, not bound: with a screen reader attached the text's change is read back
                // while it is being set, which a binding would report as a loop.
                onMetricsChanged: nameText.text = card.fittedName()
                Component.onCompleted: nameText.text = card.fittedName()
            }

            Text {
                id: nameText

                objectName: "room-file-card-name"
                width: parent.width
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "#1f1d1a"
                font: nameFit.font
            }

            Text {
                objectName: "room-file-card-status"
                width: parent.width
                text: (card.sizeLabel !== "" ? card.escaped(card.sizeLabel) + " · " : "")
                      + "<font color=\"" + cardState.statusColor + "\">" + card.escaped(cardState.statusText) + "</font>"
                textFormat: Text.StyledText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "#9a9a9a"
                font.pixelSize: 11.5 * Theme.fontScale
            }

            Item {
                width: parent.width
                height: cardState.progressShown ? 9 : 0
                visible: cardState.progressShown

                Rectangle {
                    objectName: "room-file-card-progress"
                    y: 6
                    width: parent.width
                    height: 3
                    radius: 1.5
                    color: "#1f000000"

                    Rectangle {
                        width: parent.width * Math.max(0, Math.min(1, cardState.progress))
                        height: parent.height
                        radius: 1.5
                        color: "#c25e3f"
                    }
                }
            }
        }
    }

    function fittedName(): string {
        const fitted = nameFit.elidedText
        return fitted !== nameFit.text && fitted.endsWith("\u2026\u2026") ? fitted.slice(0, -1) : fitted
    }

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
