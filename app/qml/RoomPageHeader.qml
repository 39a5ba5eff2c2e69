import QtQuick
import QtQuick.Controls
import Vandrel

// The head of the room as the desktop embeds it: 64 high with 24 at the sides over a hairline;
// the title (with a group's member count) in bold, the direct peer's signature below it, and the
// button of the room's information at the end, off while the room has ended.
Rectangle {
    id: header

    property string title
    property string signature
    property bool infoEnabled: true
    // A lead kept free before the title; the title then starts at its end.
    property real leadWidth: 0

    signal infoRequested()

    // The information button takes the keyboard back when the panel it opened closes.
    function focusInfoButton() {
        if (info.enabled && info.visible)
            info.forceActiveFocus(Qt.OtherFocusReason)
    }

    objectName: "room-embedded-header"
    height: 64
    color: "#fbfaf8"

    Column {
        id: titles

        anchors.left: parent.left
        anchors.leftMargin: header.leadWidth > 0 ? header.leadWidth : 24
        anchors.right: info.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Accessible.role: Accessible.Heading
        Accessible.name: header.signature !== "" ? header.title + "，个性签名：" + header.signature : header.title

        Text {
            objectName: "room-title"
            width: parent.width
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.pixelSize: 16 * Theme.fontScale
            font.bold: true
        }

        Text {
            id: signatureText

            objectName: "room-header-signature"
            visible: header.signature !== ""
            width: parent.width
            text: header.signature
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textSecondary
            font.pixelSize: 11.5 * Theme.fontScale
            ToolTip.visible: signatureHover.hovered && signatureText.truncated
            ToolTip.text: header.signature

            HoverHandler {
                id: signatureHover
            }
        }
    }

    PressSurface {
        id: info

        objectName: "room-info-button"
        anchors.right: parent.right
        anchors.rightMargin: 24 - 8
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 38
        radius: 19
        color: infoHover.hovered && enabled ? Theme.hoverFill : "transparent"
        enabled: header.infoEnabled
        Accessible.name: "聊天信息"
        ToolTip.visible: infoHover.hovered
        ToolTip.text: "聊天信息"
        onActivated: header.infoRequested()

        HoverHandler {
            id: infoHover

            cursorShape: Qt.PointingHandCursor
        }

        RoomIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            kind: "more"
            color: info.enabled ? Theme.textPrimary : Theme.hintText
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
