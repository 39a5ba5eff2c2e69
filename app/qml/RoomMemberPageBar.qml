import QtQuick
import Vandrel

// The bar of a member page: "返回" on the left, which goes back to the information panel, and
// the page's title centred on one line, over a frosted strip.
Rectangle {
    id: bar

    property string title

    signal back()

    implicitHeight: 56
    color: Qt.rgba(1, 1, 1, 0.86)

    PressSurface {
        objectName: "member-page-back"
        x: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        width: backText.implicitWidth + 2 * Theme.spacingM
        height: Theme.hitTarget
        radius: Theme.radiusM
        color: backHover.hovered ? Theme.hoverFill : "transparent"
        Accessible.name: "返回"
        onActivated: bar.back()

        HoverHandler {
            id: backHover
        }

        Text {
            id: backText

            anchors.centerIn: parent
            text: "‹ 返回"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
        }
    }

    Text {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * 84)
        text: bar.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.textPrimary
        font.pixelSize: 16 * Theme.fontScale
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
