import QtQuick
import Vandrel

// The department's placeholder while the directory answers: a 116 × 12 bar with a light band
// sweeping across it every 240 ms; a plain bar when the desktop asks for less motion.
Rectangle {
    id: bar

    property bool reducedMotion: false

    width: 116
    height: 12
    radius: 6
    color: Theme.disabledFill
    clip: true

    Rectangle {
        id: band

        visible: !bar.reducedMotion
        width: 40
        height: bar.height
        color: "#66ffffff"

        NumberAnimation on x {
            running: band.visible && bar.visible
            from: -band.width
            to: bar.width
            duration: 240
            loops: Animation.Infinite
        }
    }
}
