import QtQuick
import Vandrel

// One or two tiles of a section, or the section's heading.
Item {
    id: row

    required property string kind
    required property string product
    required property string title
    required property int count
    required property var tiles

    readonly property CustomerTenantTileList list: row.ListView.view as CustomerTenantTileList
    readonly property bool isHeader: kind === "header"

    // The tile at `column` of this row, if it holds one.
    function tileAt(column) {
        return tileRepeater.itemAt(column)
    }

    objectName: isHeader ? "customer-tenant-section-row" : "customer-tenant-row"
    width: row.list ? row.list.width : 0
    // A header keeps the gap between sections above it, a row of tiles the gap between rows.
    height: isHeader ? Theme.spacingXl + sectionHeader.height
                     : Theme.spacingM + Theme.hitTarget + 2 * Theme.spacingM

    Loader {
        id: sectionHeader

        x: row.list ? row.list.contentX : 0
        y: Theme.spacingXl
        active: row.isHeader
        visible: active
        sourceComponent: CustomerTenantSectionHeading {}
    }

    // The heading is made in a component of its own, which cannot name this row.
    Binding {
        target: sectionHeader.item as CustomerTenantSectionHeading
        property: "product"
        value: row.product
    }
    Binding {
        target: sectionHeader.item as CustomerTenantSectionHeading
        property: "title"
        value: row.title
    }
    Binding {
        target: sectionHeader.item as CustomerTenantSectionHeading
        property: "count"
        value: row.count
    }
    Binding {
        target: sectionHeader.item as CustomerTenantSectionHeading
        property: "list"
        value: row.list
    }

    Repeater {
        id: tileRepeater

        model: row.tiles
        delegate: CustomerTenantTile {}
    }
}
