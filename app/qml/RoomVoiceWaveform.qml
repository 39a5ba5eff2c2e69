import QtQuick

// The bars of a voice bubble, spread evenly across its width: bar i is 3 wide and
// 6 + (7 i mod 13) high, at 82 % of its colour while playing and 60 % otherwise, and while
// playing each swells about its centre with the 780 ms wave (0.52 + 0.68 × frac(0.21 i + t));
// still it stands at 0.72. Drawn in one canvas, repainted on each tick of the wave.
Canvas {
    id: wave

    property int barCount: 6
    property color color: "#8e9aa9"
    property bool playing: false
    property bool animate: true
    property real phase

    implicitHeight: 20
    antialiasing: true

    onPhaseChanged: requestPaint()
    onPlayingChanged: requestPaint()
    onBarCountChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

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

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = wave.color
        ctx.globalAlpha = wave.playing ? 0.82 : 0.6
        const count = Math.max(1, wave.barCount)
        for (let i = 0; i < count; ++i) {
            const lift = 0.21 * i + wave.phase
            const factor = wave.playing ? 0.52 + 0.68 * (lift - Math.floor(lift)) : 0.72
            const barHeight = (6 + (7 * i) % 13) * factor
            const x = count > 1 ? i * (wave.width - 3) / (count - 1) : 0
            const y = (wave.height - barHeight) / 2
            ctx.beginPath()
            ctx.roundedRect(x, y, 3, barHeight, 1.5, 1.5)
            ctx.fill()
        }
    }
}
