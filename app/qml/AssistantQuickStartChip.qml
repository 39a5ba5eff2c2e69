import QtQuick
import Vandrel

// One quick-start question under the new conversation's composer: a 40 px text button at most
// 520 px wide with the question on one line; its label greys while sending is disabled and its
// face darkens slightly on hover.
PressSurface {
    id: root

    property string text

    implicitWidth: Math.min(520, label.implicitWidth + 32)
    implicitHeight: 40
    radius: 20
    color: hover.hovered && root.enabled ? Theme.hoverFill : Theme.pageBackground
    border.width: 1
    border.color: Theme.divider

    Accessible.name: root.text

    HoverHandler {
        id: hover
    }

    Text {
        id: label

        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: root.width - 32
        text: root.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: root.enabled ? Theme.textPrimary : Theme.hintText
        font.pixelSize: 13 * Theme.fontScale
        Accessible.ignored: true
    }
}
