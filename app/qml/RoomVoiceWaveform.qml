import QtQuick

// The bars of a voice bubble, spread evenly across its width: bar i is 3 wide and
// 6 + (7 i mod 13) high, at 82 % of its colour while playing and 60 % otherwise, and while
// playing each swells about its centre with the 780 ms wave (0.52 + 0.68 × frac(0.21 i + t));
// still it stands at 0.72.
Item {
    id: wave

    property int barCount: 6
    property color color: "#8e9aa9"
    property bool playing: false
    property bool animate: true
    property real phase: 0

    implicitHeight: 20

    SequentialAnimation on phase {
        id: swell

        running: wave.playing && wave.animate && wave.visible
        loops: Animation.Infinite
        onRunningChanged: if (!swell.running) wave.phase = 0

        NumberAnimation {
            from: 0
            to: 1
            duration: 780
        }

        NumberAnimation {
            from: 1
            to: 0
            duration: 780
        }
    }

    Repeater {
        model: wave.barCount

        Rectangle {
            required property int index

            readonly property real baseHeight: 6 + (7 * index) % 13
            readonly property real factor: wave.playing
                                           ? 0.52 + 0.68 * ((0.21 * index + wave.phase) - Math.floor(0.21 * index + wave.phase))
                                           : 0.72

            x: wave.barCount > 1 ? index * (wave.width - 3) / (wave.barCount - 1) : 0
            y: (wave.height - height) / 2
            width: 3
            height: baseHeight * factor
            radius: 1.5
            color: wave.color
            opacity: wave.playing ? 0.82 : 0.6
        }
    }
}
