import QtQuick
import QtQuick.Controls
import Vandrel

// A message that is one shareable link: a white card with the link's host, the title "分享链接"
// and the full link, and a copy button at its upper right. At most 420 wide. A tap on the card
// asks to open the link, the button to copy it; without a handler for either the card only
// shows. Keyed "im-link-card", "im-link-open" and "im-link-copy".
Item {
    id: card

    property string linkText
    property string host
    // The widest the card may be; 420 at most.
    property real availableWidth: 420
    property bool openEnabled: true
    property bool copyEnabled: true

    signal openRequested()
    signal copyRequested()

    objectName: "im-link-card"
    implicitWidth: Math.min(420, card.availableWidth)
    implicitHeight: content.implicitHeight + 13 + 14

    // The card's shadow, one step out (elevation 1).
    Rectangle {
        x: 0
        y: 1
        width: parent.width
        height: parent.height
        radius: 15
        color: "#12000000"
    }

    Rectangle {
        id: frame

        anchors.fill: parent
        radius: 15
        color: "#ffffff"
        border.width: 1
        border.color: "#121f1d1a"
    }

    PressSurface {
        id: openArea

        objectName: "im-link-open"
        anchors.fill: parent
        radius: 15
        color: openArea.enabled && openHover.hovered ? "#06000000" : "transparent"
        enabled: card.openEnabled
        Accessible.role: Accessible.Link
        Accessible.name: "打开分享链接，域名" + card.host
        Accessible.description: card.linkText
        onActivated: card.openRequested()

        HoverHandler {
            id: openHover

            cursorShape: card.openEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        }

        Column {
            id: content

            x: 14
            y: 13
            width: openArea.width - 14 - 52

            Row {
                width: parent.width
                spacing: 7

                Rectangle {
                    objectName: "im-link-leading-icon"
                    width: 24
                    height: 24
                    radius: 8
                    color: "#edeae5"

                    LinkIcon {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        kind: "link"
                        color: "#767676"
                    }
                }

                Text {
                    objectName: "im-link-host"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24 - 7
                    text: card.host
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "#767676"
                    font.pixelSize: 12 * Theme.fontScale
                }
            }

            Item {
                width: 1
                height: 10
            }

            Text {
                objectName: "im-link-title"
                width: parent.width
                text: "分享链接"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "#202020"
                font.pixelSize: 17 * Theme.fontScale
                font.weight: Font.Bold
            }

            Item {
                width: 1
                height: 5
            }

            Text {
                objectName: "im-link-url"
                width: parent.width
                text: card.linkText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                color: "#9a9a9a"
                font.pixelSize: 13 * Theme.fontScale
            }
        }
    }

    // Above the open area and taking its presses itself, so copying never opens the link.
    Rectangle {
        id: copyButton

        objectName: "im-link-copy"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 3
        anchors.rightMargin: 3
        width: 44
        height: 44
        radius: 10
        color: card.copyEnabled && copyArea.containsMouse ? "#0a000000" : "transparent"
        activeFocusOnTab: card.copyEnabled
        Accessible.role: Accessible.Button
        Accessible.name: "复制链接"
        Accessible.onPressAction: if (card.copyEnabled) card.copyRequested()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (card.copyEnabled)
                    card.copyRequested()
                event.accepted = true
            }
        }
        ToolTip.visible: copyArea.containsMouse
        ToolTip.delay: 600
        ToolTip.text: "复制链接"

        MouseArea {
            id: copyArea

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: card.copyEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: if (card.copyEnabled) card.copyRequested()
        }

        LinkIcon {
            anchors.centerIn: parent
            width: 17
            height: 17
            kind: "copy"
            color: "#767676"
        }
    }
}
