import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The choice of the enterprise or account set to enter after a garment sign-in whose account
// may enter several. Everything shown comes from `pageModel`, which the home page fills; a tap
// on a tile and the sign-out button go back to it through the model.
Rectangle {
    id: page

    objectName: "customer-tenant-selection-page"

    property CustomerTenantSelectionPageModel pageModel: null

    // The page's layout rules.
    readonly property int maxContentWidth: 960
    readonly property int badgeBesideTextsFrom: 520
    readonly property int twoColumnsFrom: 720
    readonly property int emptyStateWidth: 360

    readonly property bool hasTenants: pageModel !== null && pageModel.tenantCount > 0
    readonly property bool selecting: pageModel !== null && pageModel.selecting

    color: Theme.pageBackground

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

    readonly property int contentWidth: Math.max(0, Math.min(page.maxContentWidth,
                                                            scroller.width - 2 * Theme.spacingXl))
    readonly property bool tilesTakeFocus: page.hasTenants && !page.selecting

    // Scrolls just enough for a tile that took the keyboard focus to be seen whole.
    function reveal(item) {
        const top = item.mapToItem(scroller.contentItem, 0, 0).y - Theme.spacingM
        const bottom = top + item.height + 2 * Theme.spacingM
        const minY = scroller.originY
        const maxY = Math.max(minY, scroller.originY + scroller.contentHeight - scroller.height)
        if (top < scroller.contentY)
            scroller.contentY = Math.max(minY, top)
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(maxY, bottom - scroller.height)
    }

    // The list builds only the rows on screen, so the keyboard moves between tiles by their
    // order rather than through the focus chain of the rows that happen to exist. Past either
    // end the focus goes to the sign-out button, as the window's focus chain would.
    function focusTile(index) {
        if (!page.tilesTakeFocus || index < 0 || index >= page.pageModel.tenantCount) {
            signOutButton.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const row = tileRows.rowOfTile(index)
        scroller.positionViewAtIndex(row, ListView.Contain)
        const rowItem = scroller.itemAtIndex(row)
        const tile = rowItem ? rowItem.tileAt(tileRows.columnOfTile(index)) : null
        if (tile)
            tile.forceActiveFocus(Qt.TabFocusReason)
    }

    component TenantTile: Rectangle {
        id: tile

        required property var modelData
        readonly property bool selectingThis: page.selecting
                                              && page.pageModel.selectingTenantId === modelData.tenantId

        function activate() {
            if (enabled)
                page.pageModel.select(modelData.index)
        }

        objectName: modelData.key
        height: Theme.hitTarget + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: hover.hovered && enabled ? Theme.surface : Theme.background
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.primary : Theme.divider
        enabled: page.pageModel !== null && !page.selecting
        opacity: page.selecting && !selectingThis ? 0.55 : 1
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: modelData.accessibleName
        Accessible.onPressAction: tile.activate()

        Keys.onPressed: event => {
            if (page.isActivationKey(event.key)) {
                tile.activate()
                event.accepted = true
            }
        }
        Keys.onTabPressed: page.focusTile(modelData.index + 1)
        Keys.onBacktabPressed: page.focusTile(modelData.index - 1)
        onActiveFocusChanged: {
            if (activeFocus)
                page.reveal(tile)
        }

        HoverHandler {
            id: hover
        }

        TapHandler {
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
            color: page.productTint(tile.modelData.product)

            LineIcon {
                anchors.centerIn: parent
                width: Theme.iconL
                height: Theme.iconL
                kind: page.productIcon(tile.modelData.product)
                color: page.productColour(tile.modelData.product)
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
                color: Theme.textPrimary
                font.pixelSize: Theme.fontSize(15)
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                objectName: "tile-subtitle"
                width: parent.width
                text: tile.modelData.subtitle
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSize(13)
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
                color: page.productColour(tile.modelData.product)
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

    Rectangle {
        id: bar

        objectName: "customer-tenant-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Theme.hitTarget + Theme.spacingM
        color: Theme.background
        z: 1

        Text {
            objectName: "customer-tenant-title"
            anchors.centerIn: parent
            text: "选择企业"
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize(17)
            font.weight: Font.DemiBold
        }

        Rectangle {
            id: signOutButton

            function activate() {
                if (page.pageModel)
                    page.pageModel.signOut()
            }

            objectName: "customer-tenant-sign-out"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            width: signOutRow.implicitWidth + 2 * Theme.spacingM
            height: Theme.hitTarget - Theme.spacingXs
            radius: Theme.radiusS
            color: signOutHover.hovered ? Theme.primaryTint : "transparent"
            border.width: activeFocus ? 2 : 0
            border.color: Theme.primary
            activeFocusOnTab: true

            Accessible.role: Accessible.Button
            Accessible.name: "退出登录"
            Accessible.onPressAction: signOutButton.activate()

            Keys.onPressed: event => {
                if (page.isActivationKey(event.key)) {
                    signOutButton.activate()
                    event.accepted = true
                }
            }
            Keys.onTabPressed: event => {
                if (page.tilesTakeFocus)
                    page.focusTile(0)
                else
                    event.accepted = false
            }
            Keys.onBacktabPressed: event => {
                if (page.tilesTakeFocus)
                    page.focusTile(page.pageModel.tenantCount - 1)
                else
                    event.accepted = false
            }

            HoverHandler {
                id: signOutHover
            }

            TapHandler {
                onTapped: signOutButton.activate()
            }

            Row {
                id: signOutRow

                anchors.centerIn: parent
                spacing: Theme.spacingXs + 2

                LineIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Theme.iconS
                    height: Theme.iconS
                    kind: "signOut"
                    color: Theme.primary
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "退出登录"
                    color: Theme.primary
                    font.pixelSize: Theme.fontSize(14)
                }
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.divider
        }
    }

    Column {
        objectName: "customer-tenant-empty"
        anchors.centerIn: scroller
        width: Math.min(scroller.width - 2 * Theme.spacingXl, page.emptyStateWidth)
        visible: !page.hasTenants
        spacing: Theme.spacingM

        LineIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.iconXl
            height: Theme.iconXl
            kind: "domainDisabled"
            color: Theme.textSecondary
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "当前账号没有可登录企业"
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize(16)
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "请联系企业管理员完成Vandrel授权"
            color: Theme.textSecondary
            font.pixelSize: Theme.fontSize(13)
            wrapMode: Text.Wrap
        }
    }

    CustomerTenantTileRowModel {
        id: tileRows

        pageModel: page.pageModel
        columns: page.contentWidth >= page.twoColumnsFrom ? 2 : 1
    }

    // One delegate per row on screen: a section's header, or one or two of its tiles.
    ListView {
        id: scroller

        objectName: "customer-tenant-scroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        visible: page.hasTenants
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: tileRows
        // Keyboard focus moves by the page's own rules, never by the list's current item.
        keyNavigationEnabled: false
        currentIndex: -1

        ScrollBar.vertical: ScrollBar {}

        header: Item {
            width: scroller.width
            height: Theme.spacingXl + content.height

            Column {
                id: content

                objectName: "customer-tenant-content"
                x: (scroller.width - width) / 2
                y: Theme.spacingXl
                width: page.contentWidth
                spacing: Theme.spacingXl

                Item {
                    id: intro

                    readonly property bool badgeBeside: width >= page.badgeBesideTextsFrom

                    objectName: "customer-tenant-intro"
                    width: parent.width
                    height: badgeBeside ? Math.max(introTexts.height, badge.height)
                                        : introTexts.height + Theme.spacingM + badge.height

                    Column {
                        id: introTexts

                        width: intro.badgeBeside ? intro.width - badge.width - Theme.spacingL : intro.width
                        y: intro.badgeBeside ? (intro.height - height) / 2 : 0
                        spacing: Theme.spacingXs + 2

                        Text {
                            width: parent.width
                            text: "选择要进入的企业或账套"
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontSize(22)
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }

                        Text {
                            width: parent.width
                            text: "你的账号可登录以下业务，选择一项继续"
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontSize(14)
                            wrapMode: Text.Wrap
                        }
                    }

                    Rectangle {
                        id: badge

                        objectName: "customer-tenant-count-badge"
                        x: intro.badgeBeside ? intro.width - width : 0
                        y: intro.badgeBeside ? (intro.height - height) / 2 : introTexts.height + Theme.spacingM
                        width: badgeText.implicitWidth + 2 * Theme.spacingM
                        height: badgeText.implicitHeight + Theme.spacingS + 2
                        radius: height / 2
                        color: Theme.primaryTint

                        Text {
                            id: badgeText

                            objectName: "customer-tenant-count-text"
                            anchors.centerIn: parent
                            text: page.pageModel ? page.pageModel.countText : ""
                            color: Theme.primary
                            font.pixelSize: Theme.fontSize(13)
                            font.weight: Font.Medium
                        }
                    }
                }

                Rectangle {
                    objectName: "customer-tenant-error"
                    width: parent.width
                    height: errorText.height + 2 * Theme.spacingM
                    visible: page.pageModel !== null && page.pageModel.errorMessage !== ""
                    radius: Theme.radiusM
                    color: Theme.errorTint

                    LineIcon {
                        id: errorIcon

                        x: Theme.spacingL
                        y: Theme.spacingM + 1
                        width: Theme.iconM
                        height: Theme.iconM
                        kind: "error"
                        color: Theme.error
                    }

                    Text {
                        id: errorText

                        objectName: "customer-tenant-error-text"
                        anchors.left: errorIcon.right
                        anchors.leftMargin: Theme.spacingS
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingL
                        y: Theme.spacingM
                        text: page.pageModel ? page.pageModel.errorMessage : ""
                        color: Theme.error
                        font.pixelSize: Theme.fontSize(14)
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        footer: Item {
            width: scroller.width
            height: Theme.spacingXl
        }

        delegate: Item {
            id: row

            required property string kind
            required property string product
            required property string title
            required property int count
            required property var tiles

            readonly property bool isHeader: kind === "header"
            readonly property int tileWidth: tileRows.columns === 2
                                             ? Math.floor((page.contentWidth - Theme.spacingM) / 2)
                                             : page.contentWidth

            // The tile at `column` of this row, if it holds one.
            function tileAt(column) {
                return tileRepeater.itemAt(column)
            }

            objectName: isHeader ? "customer-tenant-section-row" : "customer-tenant-row"
            width: scroller.width
            // A header keeps the gap between sections above it, a row of tiles the gap between rows.
            height: isHeader ? Theme.spacingXl + sectionHeader.height
                             : Theme.spacingM + Theme.hitTarget + 2 * Theme.spacingM

            Loader {
                id: sectionHeader

                x: (scroller.width - page.contentWidth) / 2
                y: Theme.spacingXl
                active: row.isHeader
                visible: active

                sourceComponent: Row {
                    objectName: "customer-tenant-section-" + row.product
                    spacing: Theme.spacingS

                    LineIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Theme.iconM
                        height: Theme.iconM
                        kind: page.productIcon(row.product)
                        color: page.productColour(row.product)
                    }

                    Text {
                        objectName: "section-title"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontSize(16)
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
                            text: row.count
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontSize(12)
                            font.weight: Font.Medium
                        }
                    }
                }
            }

            Repeater {
                id: tileRepeater

                model: row.tiles

                delegate: TenantTile {
                    required property int index

                    x: (scroller.width - page.contentWidth) / 2 + index * (row.tileWidth + Theme.spacingM)
                    y: Theme.spacingM
                    width: row.tileWidth
                }
            }
        }
    }
}
