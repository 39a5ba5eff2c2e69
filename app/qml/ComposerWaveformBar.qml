import QtQuick

// One bar of the recording waveform: 3.5 px wide, swinging with the phase p = ((t + step / 9)
// mod 1) * 2 - 1 between 0.45 and 1 of its base height, plus 6 px.
Rectangle {
    id: root

    property real base: 8
    property int step: 0
    property real t: 0
    readonly property real phase: ((root.t + root.step / 9) % 1) * 2 - 1

    width: 3.5
    height: root.base * ((1 - Math.abs(root.phase)) * 0.55 + 0.45) + 6
    radius: 2
}
