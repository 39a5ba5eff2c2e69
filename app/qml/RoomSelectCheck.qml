import QtQuick
import Vandrel

// The selection mark of a row while messages are being selected: a 22 px circle, filled with the
// accent's diagonal gradient and a white tick when selected, otherwise an empty ring (grey where
// the row can be selected, faint where it cannot). It is a check box named after its message,
// reached by Tab where the row can be selected; Space (or Enter, or the reader's toggle) asks
// for the row to be toggled.
Item {
    id: check

    property bool selected: false
    property bool selectable: true
    // What the message says, as the mark is named: "选择消息：" and this.
    property string messageSummary

    signal toggleRequested()

    implicitWidth: 22
    implicitHeight: 22

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.4
        border.color: check.selectable ? "#ff9a9a9a" : Theme.divider
        visible: !check.selected
    }

    // A circle turned by 45°: its left-to-right gradient runs along the diagonal.
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        rotation: 45
        visible: check.selected
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#ffd97757" }
            GradientStop { position: 1; color: "#ffc25e3f" }
        }
    }

    // The tick as two round-capped strokes (from (0.2, 0.52) down to (0.42, 0.74), then up to
    // (0.8, 0.3) of a 15 px square): plain rectangles draw alike under every scene graph.
    Item {
        id: tick

        objectName: "room-select-tick"
        anchors.centerIn: parent
        width: 15
        height: 15
        visible: check.selected

        RoomSelectTickStroke {
            x1: 0.2
            y1: 0.52
            x2: 0.42
            y2: 0.74
        }

        RoomSelectTickStroke {
            x1: 0.42
            y1: 0.74
            x2: 0.8
            y2: 0.3
        }
    }

    FocusRing {
        radius: width / 2
        shown: check.activeFocus
    }

    activeFocusOnTab: check.selectable
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (check.selectable)
                check.toggleRequested()
            event.accepted = true
        }
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: check.messageSummary !== "" ? "选择消息：" + check.messageSummary : "选择消息"
    Accessible.checkable: true
    Accessible.checked: check.selected
    Accessible.ignored: false
    Accessible.onToggleAction: if (check.selectable) check.toggleRequested()
    Accessible.onPressAction: if (check.selectable) check.toggleRequested()
}
