import QtQuick
import Vandrel

// The selection mark of a row while messages are being selected: a 22 px circle, filled with the
// accent's diagonal gradient and a white tick when selected, otherwise an empty ring (grey where
// the row can be selected, faint where it cannot).
Item {
    id: check

    property bool selected: false
    property bool selectable: true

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

    Accessible.role: Accessible.CheckBox
    Accessible.name: "选择消息"
    Accessible.checkable: true
    Accessible.checked: check.selected
    Accessible.ignored: false
}
