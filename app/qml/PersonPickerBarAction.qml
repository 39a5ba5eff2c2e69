import QtQuick
import Vandrel

// A round icon action of the picker's header: it takes keyboard focus, reacts to Enter and Space
// like a click, and shows a 2-pixel accent ring while it has the keyboard's focus (never while
// disabled).
Rectangle {
    id: action

    property string icon
    property string label

    signal activated()

    implicitWidth: Theme.hitTarget
    implicitHeight: Theme.hitTarget
    radius: width / 2
    color: hover.hovered && enabled ? Theme.darkTint : "transparent"
    border.width: activeFocus && enabled ? 2 : 0
    border.color: Theme.primary
    opacity: enabled ? 1 : 0.4
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: action.label
    Accessible.onPressAction: if (action.enabled) action.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (action.enabled)
                action.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        enabled: action.enabled
        onTapped: action.activated()
    }

    PersonPickerIcon {
        objectName: "picker-bar-action-icon"
        anchors.centerIn: parent
        width: Theme.iconM
        height: Theme.iconM
        kind: action.icon
        color: Theme.textPrimary
    }
}
