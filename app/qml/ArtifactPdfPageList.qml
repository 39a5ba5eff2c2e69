import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The pages of a PDF artifact one under the other, 8 px apart and from the ends, each built
// and drawn as it scrolls in (its user gives ArtifactPdfPage as the delegate, which reads the
// document from the list); the arrow keys scroll.
ListView {
    id: pages

    property ArtifactPdfDocument document

    clip: true
    model: pages.document ? pages.document.pageCount : 0
    topMargin: 8
    bottomMargin: 8
    spacing: 8
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    ScrollBar.vertical: ScrollBar {
        objectName: "artifact-pdf-scroll-bar"
        Accessible.name: "页面滚动条"
    }
    Keys.onUpPressed: pages.flick(0, 800)
    Keys.onDownPressed: pages.flick(0, -800)
}
