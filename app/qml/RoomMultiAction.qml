import QtQuick
import Vandrel

// One action of the selection bar: a 40 px rounded square holding the icon over its label, in the
// accent while enabled and grey (not reacting) while disabled. A disabled one is disabled as an
// item too, so the keyboard passes it by and a screen reader hears it greyed.
Item {
    id: action

    property string icon
    property string label
    property bool actionEnabled: true

    signal activated()

    implicitWidth: 76
    implicitHeight: 6 + 40 + 4 + caption.implicitHeight + 6
    opacity: 1
    enabled: action.actionEnabled

    Rectangle {
        id: square

        y: 6
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 40
        radius: 13
        color: action.actionEnabled ? "#21d97757" : "#ffedeae5"

        RoomSelectionGlyph {
            anchors.centerIn: parent
            width: 21
            height: 21
            kind: action.icon
            color: action.actionEnabled ? "#ffc25e3f" : "#ff9a9a9a"
        }
    }

    Text {
        id: caption

        y: square.y + square.height + 4
        anchors.horizontalCenter: parent.horizontalCenter
        text: action.label
        textFormat: Text.PlainText
        color: action.actionEnabled ? "#ffc25e3f" : "#ff9a9a9a"
        font.pixelSize: 11.5 * Theme.fontScale
        Accessible.ignored: true
    }

    MouseArea {
        anchors.fill: parent
        enabled: action.actionEnabled
        cursorShape: action.actionEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: action.activated()
    }

    FocusRing {
        radius: Theme.radiusS
        shown: action.activeFocus
    }

    Keys.onReturnPressed: if (action.actionEnabled) action.activated()
    Keys.onEnterPressed: if (action.actionEnabled) action.activated()
    Keys.onSpacePressed: if (action.actionEnabled) action.activated()
    activeFocusOnTab: action.actionEnabled

    Accessible.role: Accessible.Button
    Accessible.name: action.label
    Accessible.focusable: action.actionEnabled
    Accessible.onPressAction: if (action.actionEnabled) action.activated()
}
