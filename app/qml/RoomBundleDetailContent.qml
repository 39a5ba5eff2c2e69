import QtQuick
import Vandrel

// The forwarded-bundle viewer's page: the close button at the left, the centred title "聊天记录"
// with the message count under it once loaded, a thin divider, and the body: a spinner while
// loading, the unavailable notice when the record could not be loaded, or the messages under
// their date separators.
Rectangle {
    id: page

    property RoomBundleDetailModel detailModel: null
    property RoomMediaContext media: null
    property real cornerRadius: 0

    readonly property bool ready: page.detailModel !== null

    objectName: "room-bundle-detail-page"
    color: Theme.background
    radius: page.cornerRadius
    Accessible.role: Accessible.Dialog
    Accessible.name: "聊天记录"

    Keys.onEscapePressed: event => {
        if (page.ready)
            page.detailModel.close()
        event.accepted = true
    }

    Item {
        id: header

        width: page.width
        height: 60

        PressSurface {
            objectName: "room-bundle-detail-close"
            x: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            color: closeHover.hovered ? Theme.hoverFill : "transparent"
            Accessible.name: "关闭"
            onActivated: if (page.ready) page.detailModel.close()

            HoverHandler {
                id: closeHover
            }

            PersonPickerIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                kind: "close"
                color: Theme.textPrimary
            }
        }

        Column {
            anchors.centerIn: parent
            spacing: 2

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "聊天记录"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 17 * Theme.fontScale
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: "聊天记录"
            }

            Text {
                objectName: "room-bundle-detail-count"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                text: page.ready ? page.detailModel.countLabel : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 12 * Theme.fontScale
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Rectangle {
        id: divider

        anchors.top: header.bottom
        width: page.width
        height: 1
        color: Theme.divider
    }

    LineIcon {
        objectName: "room-bundle-detail-loading"
        anchors.centerIn: body
        visible: page.ready && page.detailModel.loading
        width: 22
        height: 22
        kind: "spinner"
        color: Theme.primary
        Accessible.role: Accessible.Indicator
        Accessible.name: "正在加载"
    }

    Column {
        objectName: "room-bundle-detail-error"
        anchors.centerIn: body
        visible: page.ready && page.detailModel.failed
        spacing: Theme.spacingS
        Accessible.role: Accessible.StaticText
        Accessible.name: "不可查看，该消息当前不可查看"

        PersonPickerIcon {
            objectName: "room-bundle-detail-lock"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            kind: "lock"
            color: Theme.hintText
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "不可查看"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 15 * Theme.fontScale
            font.weight: Font.DemiBold
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "该消息当前不可查看"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
        }
    }

    Text {
        objectName: "room-bundle-detail-empty"
        anchors.centerIn: body
        visible: page.ready && page.detailModel.empty
        text: "暂无可查看的消息"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 14 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        id: body

        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.cornerRadius / 2
    }

    RoomBundleDetailList {
        objectName: "room-bundle-detail-list"
        anchors.fill: body
        visible: page.ready && !page.detailModel.loading && !page.detailModel.failed
                 && !page.detailModel.empty
        detailModel: page.detailModel
        media: page.media
    }
}
