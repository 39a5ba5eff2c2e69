import QtQuick
import Vandrel

// "无法打开链接" at the page's foot, with "复制链接", until the user dismisses it.
Rectangle {
    id: bar

    property RoomLinkActions links: null

    objectName: "room-link-failure"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: Theme.spacingXl
    width: Math.min(parent.width - 2 * Theme.spacingXl, row.implicitWidth + 2 * Theme.spacingL)
    height: row.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusS
    color: Theme.textPrimary
    visible: bar.links !== null && bar.links.failureShown

    Row {
        id: row

        anchors.centerIn: parent
        spacing: Theme.spacingL

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "无法打开链接"
            textFormat: Text.PlainText
            color: Theme.onPrimary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        PressSurface {
            objectName: "room-link-failure-copy"
            anchors.verticalCenter: parent.verticalCenter
            width: copyText.implicitWidth + 12
            height: 28
            radius: 6
            color: "transparent"
            Accessible.name: "复制链接"
            onActivated: if (bar.links) bar.links.copyFailed()

            Text {
                id: copyText

                anchors.centerIn: parent
                text: "复制链接"
                textFormat: Text.PlainText
                color: "#d97757"
                font.pixelSize: 14 * Theme.fontScale
                font.weight: Font.DemiBold
            }
        }

        PressSurface {
            objectName: "room-link-failure-close"
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            radius: 14
            color: "transparent"
            Accessible.name: "关闭"
            onActivated: if (bar.links) bar.links.dismissFailure()

            RoomIcon {
                anchors.centerIn: parent
                width: 14
                height: 14
                kind: "close"
                color: Theme.onPrimary
            }
        }
    }
}
