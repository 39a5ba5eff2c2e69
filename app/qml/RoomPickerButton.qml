import QtQuick
import Vandrel

// A footer button of the room picker and the row action of its error box: filled in the accent
// colour (`filled`) or outlined; muted while disabled.
PressSurface {
    id: button

    property string text
    property bool filled: false

    implicitWidth: Math.max(88, caption.implicitWidth + 2 * Theme.spacingL)
    implicitHeight: 38
    radius: Theme.radiusM
    color: button.filled ? (button.enabled ? Theme.primary : Theme.disabledFill)
                         : (hover.hovered && button.enabled ? Theme.hoverFill : Theme.background)
    border.width: button.filled ? 0 : 1
    border.color: Theme.divider
    Accessible.name: button.text

    HoverHandler {
        id: hover

        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Text {
        id: caption

        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        color: button.filled ? (button.enabled ? Theme.onPrimary : Theme.hintText)
                             : (button.enabled ? Theme.textPrimary : Theme.hintText)
        font.pixelSize: 14 * Theme.fontScale
        font.weight: button.filled ? Font.DemiBold : Font.Normal
    }
}
