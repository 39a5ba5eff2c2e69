import QtQuick
import Vandrel

// A full-width button of the member profile card: filled in the accent colour, outlined, or a
// plain text button; with an optional leading icon or a spinner while busy.
PressSurface {
    id: button

    property string text
    // "filled", "outlined" or "text".
    property string look: "filled"
    property string icon
    property bool busy: false
    property color textColor: button.look === "filled" ? Theme.onPrimary : Theme.primary

    implicitHeight: 40
    radius: Theme.radiusM
    color: button.look === "filled" ? (button.enabled || button.busy ? Theme.primary : Theme.disabledFill)
                                    : (hover.hovered && button.enabled ? Theme.hoverFill : "transparent")
    border.width: button.look === "outlined" ? 1 : 0
    border.color: Theme.primary
    Accessible.name: button.text

    HoverHandler {
        id: hover

        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Row {
        anchors.centerIn: parent
        spacing: 6

        LineIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.busy || button.icon !== ""
            width: 16
            height: 16
            kind: button.busy ? "spinner" : button.icon
            color: button.textColor
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            color: button.textColor
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
        }
    }
}
