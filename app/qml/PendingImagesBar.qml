import QtQuick
import Vandrel

// Images waiting above the composer's field: a strip 56 high of 48 x 48 chips, 8 apart, each
// with a remove badge at its top-right corner when images may be removed; an image that does
// not decode shows the broken-image glyph.
Flickable {
    id: root

    // Image addresses ("file:" or "data:"), in order.
    property list<url> images
    property bool removable: true

    signal removeRequested(int index)
    signal previewRequested(int index)

    objectName: "pending-images-bar"
    implicitHeight: 56
    contentWidth: row.width
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    interactive: contentWidth > width

    Accessible.role: Accessible.List
    Accessible.name: "待发送图片"

    Row {
        id: row

        spacing: 8

        Repeater {
            model: root.images

            delegate: PendingImageChip {
                required property int index
                required property url modelData

                source: modelData
            }

            onItemAdded: (index, item) => {
                const chip = item as PendingImageChip
                chip.removable = Qt.binding(() => root.removable)
                chip.tapped.connect(() => root.previewRequested(index))
                chip.removeTapped.connect(() => root.removeRequested(index))
            }
        }
    }
}
