import QtQuick
import Vandrel

// One tenant of a section: pressing it (or Enter or Space on it) enters that tenant.
Rectangle {
    id: tile

    required property var modelData
    required property int index

    // The repeater puts the tile into its row, which the list holds in its content item.
    readonly property CustomerTenantTileList list:
        (tile.parent && tile.parent.parent ? tile.parent.parent.parent : null) as CustomerTenantTileList
    readonly property bool selecting: tile.list !== null && tile.list.selecting
    readonly property bool selectingThis: tile.selecting && tile.list.pageModel !== null
                                          && tile.list.pageModel.selectingTenantKey === modelData.key

    function activate() {
        if (enabled)
            tile.list.pageModel.select(modelData.index)
    }

    objectName: modelData.key
    x: tile.list ? tile.list.contentX + tile.index * (tile.list.tileWidth + Theme.spacingM) : 0
    y: Theme.spacingM
    width: tile.list ? tile.list.tileWidth : 0
    height: Theme.hitTarget + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: hover.hovered && enabled ? Theme.surface : Theme.background
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.primary : Theme.divider
    enabled: tile.list !== null && tile.list.pageModel !== null && !tile.selecting
    opacity: tile.selecting && !selectingThis ? 0.55 : 1
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: modelData.accessibleName
    Accessible.onPressAction: tile.activate()

    Keys.onPressed: event => {
        if (tile.list && tile.list.isActivationKey(event.key)) {
            tile.activate()
            event.accepted = true
        }
    }
    Keys.onTabPressed: tile.list.tileFocusRequested(modelData.index + 1)
    Keys.onBacktabPressed: tile.list.tileFocusRequested(modelData.index - 1)
    onActiveFocusChanged: {
        if (activeFocus && tile.list)
            tile.list.revealRequested(tile)
    }

    HoverHandler {
        id: hover
    }

    ExclusiveTapHandler {
        onTapped: tile.activate()
    }

    Rectangle {
        id: iconBox

        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.hitTarget
        height: Theme.hitTarget
        radius: Theme.radiusM
        color: tile.list ? tile.list.productTint(tile.modelData.product) : Theme.primaryTint

        LineIcon {
            anchors.centerIn: parent
            width: Theme.iconL
            height: Theme.iconL
            kind: tile.list ? tile.list.productIcon(tile.modelData.product) : ""
            color: tile.list ? tile.list.productColour(tile.modelData.product) : Theme.textSecondary
        }
    }

    Column {
        anchors.left: iconBox.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: trailing.left
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingXs

        Text {
            objectName: "tile-label"
            width: parent.width
            text: tile.modelData.label
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 15 * Theme.fontScale
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Text {
            objectName: "tile-subtitle"
            width: parent.width
            text: tile.modelData.subtitle
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Item {
        id: trailing

        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconM
        height: Theme.iconM

        LineIcon {
            objectName: "tile-spinner"
            anchors.fill: parent
            visible: tile.selectingThis
            kind: "spinner"
            color: tile.list ? tile.list.productColour(tile.modelData.product) : Theme.textSecondary
        }

        LineIcon {
            objectName: "tile-arrow"
            anchors.fill: parent
            visible: !tile.selectingThis
            kind: "chevronRight"
            color: Theme.textSecondary
        }
    }
}
