import QtQuick
import Vandrel

// A section's heading: its product's icon, its title and how many tiles it holds.
Row {
    id: heading

    // Given by the row that loads the heading.
    property string product
    property string title
    property int count: 0
    property CustomerTenantTileList list: null

    objectName: "customer-tenant-section-" + heading.product
    spacing: Theme.spacingS

    LineIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconM
        height: Theme.iconM
        kind: heading.list ? heading.list.productIcon(heading.product) : ""
        color: heading.list ? heading.list.productColour(heading.product) : Theme.textSecondary
    }

    Text {
        objectName: "section-title"
        anchors.verticalCenter: parent.verticalCenter
        text: heading.title
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 16 * Theme.fontScale
        font.weight: Font.DemiBold
    }

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(height, countText.implicitWidth + Theme.spacingM)
        height: countText.implicitHeight + Theme.spacingXs
        radius: height / 2
        color: Theme.darkTint

        Text {
            id: countText

            objectName: "section-count"
            anchors.centerIn: parent
            text: heading.count
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
            font.weight: Font.Medium
        }
    }
}
