import QtQuick
import Vandrel

// A circular progress indicator: an arc of `value` (0..1) of the circle, or, with a negative
// value, a quarter arc that turns. `still` draws it without motion (reduced motion): a
// determinate arc of the value, or of nothing.
Canvas {
    id: root

    property real value: -1
    property real stroke: 2.4
    property color color: Theme.primary
    property bool still: false
    readonly property bool indeterminate: root.value < 0 && !root.still

    implicitWidth: 30
    implicitHeight: 30
    antialiasing: true

    onValueChanged: requestPaint()
    onColorChanged: requestPaint()
    onStillChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: root.indeterminate && root.visible
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const side = Math.min(width, height)
        if (side <= 0)
            return
        const radius = (side - root.stroke) / 2
        ctx.lineWidth = root.stroke
        ctx.lineCap = "round"
        ctx.strokeStyle = Qt.rgba(root.color.r, root.color.g, root.color.b, 0.18)
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, radius, 0, 2 * Math.PI)
        ctx.stroke()
        const fraction = root.indeterminate ? 0.25 : Math.max(0, Math.min(1, root.value))
        if (fraction <= 0)
            return
        ctx.strokeStyle = root.color
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, radius, -Math.PI / 2, -Math.PI / 2 + fraction * 2 * Math.PI)
        ctx.stroke()
    }
}
