import QtQuick
import Vandrel

// The page's introduction above the first section: what to do, how many may be entered
// and why a business is missing; it scrolls with the list.
Item {
    id: introItem

    // The list's header is made in its content item.
    readonly property CustomerTenantTileList list: (introItem.parent ? introItem.parent.parent : null) as CustomerTenantTileList
    readonly property CustomerTenantSelectionPageModel pageModel: introItem.list ? introItem.list.pageModel : null

    width: introItem.list ? introItem.list.width : 0
    height: Theme.spacingXl + content.height

    Column {
        id: content

        objectName: "customer-tenant-content"
        x: (introItem.width - width) / 2
        y: Theme.spacingXl
        width: introItem.list ? introItem.list.contentWidth : 0
        spacing: Theme.spacingXl

        Item {
            id: intro

            readonly property bool badgeBeside: introItem.list !== null && width >= introItem.list.badgeBesideTextsFrom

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
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 22 * Theme.fontScale
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }

                Text {
                    width: parent.width
                    text: "你的账号可登录以下业务，选择一项继续"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 14 * Theme.fontScale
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
                    text: introItem.pageModel ? introItem.pageModel.countText : ""
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 13 * Theme.fontScale
                    font.weight: Font.Medium
                }
            }
        }

        Rectangle {
            objectName: "customer-tenant-error"
            width: parent.width
            height: errorText.height + 2 * Theme.spacingM
            visible: introItem.pageModel !== null && introItem.pageModel.errorMessage !== ""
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
                text: introItem.pageModel ? introItem.pageModel.errorMessage : ""
                textFormat: Text.PlainText
                color: Theme.error
                font.pixelSize: 14 * Theme.fontScale
                wrapMode: Text.Wrap
            }
        }
    }
}
