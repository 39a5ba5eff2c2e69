import QtQuick
import Vandrel

// One page of a PDF artifact: the width of its list less 8 px each side, as high as the page's
// proportions ask, white until it is drawn.
Item {
    id: row

    required property int index
    readonly property ArtifactPdfPageList list: row.ListView.view as ArtifactPdfPageList
    readonly property ArtifactPdfDocument document: row.list ? row.list.document : null

    width: row.list ? row.list.width : 0
    implicitHeight: paper.height

    Rectangle {
        id: paper
        x: 8
        width: Math.max(1, row.width - 16)
        height: Math.round(paper.width * (row.document ? row.document.pageAspect(row.index) : 1.4142))
        color: "white"
        border.width: 1
        border.color: Theme.divider

        ArtifactPdfPageView {
            objectName: "artifact-pdf-page"
            anchors.fill: parent
            document: row.document
            page: row.index
            Accessible.role: Accessible.Graphic
            Accessible.name: "第 " + (row.index + 1) + " 页"
        }
    }
}
