import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// "回到底部": a 44 by 44 target whose visible part is a white disc with a soft shadow and a
// downward chevron; a light overlay under the pointer, an accent outline with the focus.
Item {
    id: button

    property real discSize: 36

    signal activated()

    objectName: "assistant-back-to-bottom"
    width: Math.max(44, discSize)
    height: Math.max(44, discSize)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: "回到底部"
    Accessible.onPressAction: button.activated()

    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: "回到底部"

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            button.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        onTapped: button.activated()
    }

    Rectangle {
        anchors.centerIn: disc
        anchors.verticalCenterOffset: 2
        width: disc.width + 4
        height: disc.height + 4
        radius: width / 2
        color: "#14000000"
    }

    Rectangle {
        id: disc

        objectName: "assistant-back-to-bottom-surface"
        anchors.centerIn: parent
        width: button.discSize
        height: button.discSize
        radius: width / 2
        color: hover.hovered ? Theme.hoverFill : Theme.background
        border.width: button.activeFocus ? 2 : 1
        border.color: button.activeFocus ? Theme.primaryDeep : "#FFE2E2E4"

        AssistantIcon {
            anchors.centerIn: parent
            width: button.discSize > 36 ? 22 : 20
            height: width
            kind: "chevronDown"
            color: Theme.textPrimary
        }
    }
}
