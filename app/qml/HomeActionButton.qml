import QtQuick
import Vandrel

// A button of the home page's dialogs and small pages: outlined (light grey under the
// pointer) or filled near black with white text, never smaller than a dialog button may be.
// Taps, Enter and Space while enabled.
Rectangle {
    id: button

    property string text
    property bool filled: false
    // A LineIcon kind shown before the text; empty for none.
    property string icon: ""

    signal activated()

    implicitWidth: Math.max(Theme.dialogButtonMinWidth, content.implicitWidth + 2 * Theme.spacingL)
    implicitHeight: Theme.hitTarget
    radius: Theme.radiusM
    color: filled ? Theme.inkFill : (hover.hovered && enabled ? Theme.hoverFill : Theme.background)
    border.width: activeFocus ? 2 : (filled ? 0 : 1)
    border.color: activeFocus ? Theme.primary : Theme.outline
    opacity: enabled ? (filled && tap.pressed ? 0.85 : 1) : 0.5
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) button.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (button.enabled)
                button.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        id: tap
        enabled: button.enabled
        onTapped: button.activated()
    }

    Row {
        id: content

        anchors.centerIn: parent
        spacing: Theme.spacingS

        LineIcon {
            objectName: "home-action-button-icon"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== ""
            width: Theme.iconS
            height: Theme.iconS
            kind: button.icon
            color: label.color
        }

        Text {
            id: label

            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            color: button.filled ? Theme.onPrimary : Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
        }
    }
}
