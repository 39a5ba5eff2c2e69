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
        const rowItem = scroller.itemAtIndex(row) as CustomerTenantTileRow
        const tile = rowItem ? rowItem.tileAt(tileRows.columnOfTile(index)) : null
        if (tile)
            tile.forceActiveFocus(Qt.TabFocusReason)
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
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 17 * Theme.fontScale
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
                if (scroller.isActivationKey(event.key)) {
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

            ExclusiveTapHandler {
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
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 14 * Theme.fontScale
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
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 16 * Theme.fontScale
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "请联系企业管理员完成Vandrel授权"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            wrapMode: Text.Wrap
        }
    }

    CustomerTenantTileRowModel {
        id: tileRows

        pageModel: page.pageModel
        columns: page.contentWidth >= page.twoColumnsFrom ? 2 : 1
    }

    // One delegate per row on screen: a section's header, or one or two of its tiles.
    CustomerTenantTileList {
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
        pageModel: page.pageModel
        rows: tileRows
        contentWidth: page.contentWidth
        badgeBesideTextsFrom: page.badgeBesideTextsFrom
        selecting: page.selecting
        onTileFocusRequested: index => page.focusTile(index)
        onRevealRequested: item => page.reveal(item)
        // Keyboard focus moves by the page's own rules, never by the list's current item.
        keyNavigationEnabled: false
        currentIndex: -1

        ScrollBar.vertical: ScrollBar {}

        header: CustomerTenantIntro {}

        footer: Item {
            width: ListView.view ? ListView.view.width : 0
            height: Theme.spacingXl
        }

        delegate: CustomerTenantTileRow {}
    }
}
