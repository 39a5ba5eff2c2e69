import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A text button of the assistant's views: an icon and a label, at least 44 by 44, a light
// overlay under the pointer and a darker one while pressed, a 2 px accent outline while it has
// the keyboard focus, and a hover hint.
Rectangle {
    id: button

    property string icon
    property string label
    property string hint
    property color tint: Theme.primaryDeep

    signal activated()

    implicitWidth: Math.max(44, row.implicitWidth + 20)
    implicitHeight: 44
    radius: 8
    color: tap.pressed ? "#12000000" : (hover.hovered ? "#0A000000" : "transparent")
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primaryDeep
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.description: button.hint
    Accessible.onPressAction: if (button.enabled) button.activated()

    ToolTip.visible: hover.hovered && button.hint.length > 0
    ToolTip.delay: 600
    ToolTip.text: button.hint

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

        onTapped: button.activated()
    }

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 6

        AssistantIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon.length > 0
            width: 18
            height: 18
            kind: button.icon
            color: button.tint
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            color: button.tint
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.Medium
            Accessible.ignored: true
        }
    }
}
