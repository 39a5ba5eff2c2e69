import QtQuick
import Vandrel

// The messages of a forwarded chat record under their date separators.
ListView {
    id: list

    property RoomBundleDetailModel detailModel: null
    property RoomMediaContext media: null

    clip: true
    topMargin: Theme.spacingS
    bottomMargin: Theme.spacingM
    boundsBehavior: Flickable.StopAtBounds
    model: list.detailModel
    Accessible.role: Accessible.List
    Accessible.name: "聊天记录"

    delegate: RoomBundleDetailRow {
        required property bool itemSeparator
        required property string itemKey
        required property string itemDate
        required property string itemSender
        required property string itemTime
        required property string itemBodyKind
        required property string itemText
        required property string itemFileName
        required property string itemFileSize
        required property bool itemFileIsImage
        required property var itemArtifact
        required property var itemMediaBody

        width: ListView.view.width
        separator: itemSeparator
        key: itemKey
        dateLabel: itemDate
        sender: itemSender
        time: itemTime
        bodyKind: itemBodyKind
        text: itemText
        fileName: itemFileName
        fileSizeLabel: itemFileSize
        fileIsImage: itemFileIsImage
        artifactCard: itemArtifact
        mediaBody: itemMediaBody
        media: (ListView.view as RoomBundleDetailList)?.media ?? null
    }
}
