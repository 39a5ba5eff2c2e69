import QtQuick
import Vandrel

// The tenant page's list of sections and tiles. It carries what its rows show of the page,
// since a delegate cannot name the page's ids.
ListView {
    id: list

    property CustomerTenantSelectionPageModel pageModel: null
    property CustomerTenantTileRowModel rows: null
    property int contentWidth: 0
    property int badgeBesideTextsFrom: 0
    property bool selecting: false

    // Where the centred column of sections starts, and how wide a tile is in it.
    readonly property real contentX: (list.width - list.contentWidth) / 2
    readonly property int tileWidth: list.rows !== null && list.rows.columns === 2
                                     ? Math.floor((list.contentWidth - Theme.spacingM) / 2)
                                     : list.contentWidth

    // Keyboard focus and scrolling stay the page's to decide.
    signal tileFocusRequested(int index)
    signal revealRequested(Item item)

    function isActivationKey(key) {
        return key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Space
    }

    function productColour(product) {
        return product === "pellumWholesale" ? Theme.accentBlue : Theme.primary
    }

    function productTint(product) {
        return product === "pellumWholesale" ? Theme.accentBlueTint : Theme.primaryTint
    }

    function productIcon(product) {
        return product === "pellumWholesale" ? "inventory" : "storefront"
    }
}
