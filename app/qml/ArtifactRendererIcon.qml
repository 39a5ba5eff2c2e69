import QtQuick
import Vandrel

// The artifact renderers' glyphs, drawn in one colour on a unit square scaled to the item:
// "play", "pause", "fullScreen", "exitFullScreen", "waveform", "zoomIn", "zoomOut".
Canvas {
    id: root

    property string kind
    property color color: Theme.textPrimary

    implicitWidth: Theme.iconM
    implicitHeight: Theme.iconM
    antialiasing: true

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function polyline(ctx, points) {
        ctx.beginPath()
        ctx.moveTo(points[0], points[1])
        for (let i = 2; i < points.length; i += 2)
            ctx.lineTo(points[i], points[i + 1])
        ctx.stroke()
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const side = Math.min(width, height)
        if (side <= 0)
            return
        ctx.translate((width - side) / 2, (height - side) / 2)
        ctx.scale(side, side)
        ctx.strokeStyle = root.color
        ctx.fillStyle = root.color
        ctx.lineWidth = Math.max(1.6, side / 14) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "play":
            ctx.beginPath()
            ctx.moveTo(0.32, 0.2)
            ctx.lineTo(0.8, 0.5)
            ctx.lineTo(0.32, 0.8)
            ctx.closePath()
            ctx.fill()
            break
        case "pause":
            ctx.fillRect(0.28, 0.2, 0.14, 0.6)
            ctx.fillRect(0.58, 0.2, 0.14, 0.6)
            break
        case "fullScreen":
            polyline(ctx, [0.18, 0.38, 0.18, 0.18, 0.38, 0.18])
            polyline(ctx, [0.62, 0.18, 0.82, 0.18, 0.82, 0.38])
            polyline(ctx, [0.82, 0.62, 0.82, 0.82, 0.62, 0.82])
            polyline(ctx, [0.38, 0.82, 0.18, 0.82, 0.18, 0.62])
            break
        case "exitFullScreen":
            polyline(ctx, [0.18, 0.38, 0.38, 0.38, 0.38, 0.18])
            polyline(ctx, [0.62, 0.18, 0.62, 0.38, 0.82, 0.38])
            polyline(ctx, [0.82, 0.62, 0.62, 0.62, 0.62, 0.82])
            polyline(ctx, [0.38, 0.82, 0.38, 0.62, 0.18, 0.62])
            break
        case "waveform": {
            const bars = [0.2, 0.42, 0.7, 0.5, 0.85, 0.55, 0.35, 0.6, 0.25]
            for (let i = 0; i < bars.length; ++i) {
                const x = 0.1 + i * 0.1
                polyline(ctx, [x, 0.5 - bars[i] / 2.4, x, 0.5 + bars[i] / 2.4])
            }
            break
        }
        case "zoomIn":
        case "zoomOut":
            ctx.beginPath()
            ctx.arc(0.44, 0.44, 0.26, 0, 2 * Math.PI)
            ctx.stroke()
            polyline(ctx, [0.63, 0.63, 0.84, 0.84])
            polyline(ctx, [0.32, 0.44, 0.56, 0.44])
            if (root.kind === "zoomIn")
                polyline(ctx, [0.44, 0.32, 0.44, 0.56])
            break
        default:
            break
        }
    }
}
