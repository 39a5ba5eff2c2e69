import QtQuick
import Vandrel

// The one keyboard-focus ring of the views: a 2 px outline in the accent colour along the inside
// of the control, over a 1 px white line within it, so it shows on light controls and on
// filled accent ones alike, above the control's own content. PressSurface draws it for every
// pressable surface; the controls built on other items draw this same ring.
Rectangle {
    id: ring

    // Shown while this is true: the control's activeFocus.
    property bool shown: false

    objectName: "focus-ring"
    anchors.fill: parent
    visible: ring.shown
    z: 1000
    color: "transparent"
    border.width: 2
    border.color: Theme.primaryDeep

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Math.max(0, ring.radius - 2)
        color: "transparent"
        border.width: 1
        border.color: "white"
        opacity: 0.9
    }
}
