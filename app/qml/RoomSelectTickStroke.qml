import QtQuick

// One stroke of a selected row's tick: a round-capped line 2 px wide between two points given
// as fractions of the parent's square.
Rectangle {
    id: stroke

    property real x1
    property real y1
    property real x2
    property real y2

    readonly property real side: stroke.parent ? Math.min(stroke.parent.width, stroke.parent.height) : 0
    readonly property real dx: (stroke.x2 - stroke.x1) * stroke.side
    readonly property real dy: (stroke.y2 - stroke.y1) * stroke.side

    width: Math.sqrt(stroke.dx * stroke.dx + stroke.dy * stroke.dy) + stroke.height
    height: 2
    x: (stroke.x1 + stroke.x2) / 2 * stroke.side - stroke.width / 2
    y: (stroke.y1 + stroke.y2) / 2 * stroke.side - stroke.height / 2
    radius: stroke.height / 2
    rotation: Math.atan2(stroke.dy, stroke.dx) * 180 / Math.PI
    antialiasing: true
    color: "white"
}
