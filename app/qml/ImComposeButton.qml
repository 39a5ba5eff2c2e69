import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The messaging list's compose button: a 36-pixel square with a plus, which opens a menu of
// "发起单聊" and "发起群聊" (each while its action exists); grey and disabled without either.
Rectangle {
    id: button

    property bool directAvailable: false
    property bool groupAvailable: false

    signal directRequested()
    signal groupRequested()

    function toggleMenu() {
        if (menu.opened)
            menu.close()
        else
            menu.open()
    }

    // Before an entry's request: what it opens then takes the keyboard from the button, and
    // gives it back there when it closes (the entry itself is gone with the menu by then).
    function takeBackFocus() {
        if (button.visible && button.enabled)
            button.forceActiveFocus(Qt.PopupFocusReason)
    }

    objectName: "desktop-im-compose"
    implicitWidth: 36
    implicitHeight: 36
    radius: 10
    enabled: button.directAvailable || button.groupAvailable
    color: button.enabled ? (hover.hovered ? Theme.primaryDeep : Theme.primary) : Theme.disabledFill
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primaryDeep
    activeFocusOnTab: button.enabled

    Accessible.role: Accessible.Button
    Accessible.name: "发起会话"
    Accessible.onPressAction: if (button.enabled) button.toggleMenu()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (button.enabled)
                button.toggleMenu()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    ExclusiveTapHandler {
        enabled: button.enabled
        onTapped: button.toggleMenu()
    }

    PersonPickerIcon {
        objectName: "desktop-im-compose-icon"
        anchors.centerIn: parent
        width: 20
        height: 20
        kind: "plus"
        color: button.enabled ? Theme.onPrimary : Theme.hintText
    }

    ModalMenu {
        id: menu

        objectName: "desktop-im-compose-menu"
        // Closed without a choice (Escape, a press beside it), the keyboard goes back to the
        // button, which a press does not focus; what a chosen entry opens keeps it.
        returnFocusTo: button
        y: button.height + Theme.spacingXs
        x: button.width - width
        padding: Theme.spacingXs


        background: Rectangle {
            implicitWidth: 148
            radius: Theme.radiusM
            color: Theme.background
            border.width: 1
            border.color: Theme.outline
        }

        MenuItem {
            id: directItem

            objectName: "desktop-im-compose-direct"
            background: Rectangle {
                radius: Theme.radiusS
                color: directItem.highlighted ? Theme.hoverFill : "transparent"
            }
            text: "发起单聊"
            visible: button.directAvailable
            height: visible ? implicitHeight : 0
            font.pixelSize: 14 * Theme.fontScale
            Accessible.name: text
            onTriggered: {
                button.takeBackFocus()
                button.directRequested()
            }
        }

        MenuItem {
            id: groupItem

            objectName: "desktop-im-compose-group"
            background: Rectangle {
                radius: Theme.radiusS
                color: groupItem.highlighted ? Theme.hoverFill : "transparent"
            }
            text: "发起群聊"
            visible: button.groupAvailable
            height: visible ? implicitHeight : 0
            font.pixelSize: 14 * Theme.fontScale
            Accessible.name: text
            onTriggered: {
                button.takeBackFocus()
                button.groupRequested()
            }
        }
    }
}
