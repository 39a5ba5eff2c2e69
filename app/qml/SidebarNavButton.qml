import QtQuick
import Vandrel

// One button of the sidebar's primary navigation: full width, 32 pixels high, an 18-pixel icon
// and a label; a grey fill while selected, a lighter one under the pointer.
Rectangle {
    id: button

    property string label
    property string icon
    property bool selected: false

    signal activated()

    height: 32
    radius: Theme.radiusS
    color: selected ? Theme.darkTint : (hover.hovered ? Qt.rgba(0.12, 0.11, 0.1, 0.03) : "transparent")
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: if (button.enabled) button.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (button.enabled)
                button.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover
    }

    ExclusiveTapHandler {
        enabled: button.enabled
        onTapped: button.activated()
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS

        LineIcon {
            objectName: "desktop-nav-icon"
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.iconS
            height: Theme.iconS
            kind: button.icon
            color: label.color
        }

        Text {
            id: label

            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            color: button.enabled ? Theme.textPrimary : Theme.hintText
            font.pixelSize: 14 * Theme.fontScale
            font.weight: button.selected ? Font.DemiBold : Font.Normal
        }
    }
}
