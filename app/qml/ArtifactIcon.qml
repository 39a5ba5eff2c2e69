import QtQuick
import Vandrel

// The symbols of the artifact views, drawn in one colour on a unit square: "download",
// "close", "back", "refresh", "document", "eyeOff", "error", "shield", "lock", "timerOff",
// "cloudOff", "folderOpen", "waveform". A Canvas, so both scene graphs draw it alike.
Canvas {
    id: root

    property string kind
    property color color: Theme.textPrimary

    implicitWidth: 20
    implicitHeight: 20
    antialiasing: true

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function line(ctx, points) {
        ctx.beginPath()
        ctx.moveTo(points[0], points[1])
        for (let i = 2; i < points.length; i += 2)
            ctx.lineTo(points[i], points[i + 1])
        ctx.stroke()
    }

    function circle(ctx, x, y, r) {
        ctx.beginPath()
        ctx.arc(x, y, r, 0, 2 * Math.PI)
        ctx.stroke()
    }

    function dot(ctx, x, y, r) {
        ctx.beginPath()
        ctx.arc(x, y, r, 0, 2 * Math.PI)
        ctx.fill()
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
        ctx.lineWidth = Math.max(1.6, side / 16) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "download":
            line(ctx, [0.5, 0.14, 0.5, 0.64])
            line(ctx, [0.3, 0.45, 0.5, 0.65, 0.7, 0.45])
            line(ctx, [0.18, 0.72, 0.18, 0.86, 0.82, 0.86, 0.82, 0.72])
            break
        case "close":
            line(ctx, [0.24, 0.24, 0.76, 0.76])
            line(ctx, [0.76, 0.24, 0.24, 0.76])
            break
        case "back":
            line(ctx, [0.82, 0.5, 0.2, 0.5])
            line(ctx, [0.44, 0.26, 0.2, 0.5, 0.44, 0.74])
            break
        case "refresh":
            ctx.beginPath()
            ctx.arc(0.5, 0.52, 0.3, -Math.PI * 0.35, Math.PI * 1.35)
            ctx.stroke()
            line(ctx, [0.58, 0.12, 0.7, 0.26, 0.54, 0.34])
            break
        case "document":
            line(ctx, [0.56, 0.1, 0.22, 0.1, 0.22, 0.9, 0.78, 0.9, 0.78, 0.32, 0.56, 0.1, 0.56, 0.32, 0.78, 0.32])
            line(ctx, [0.34, 0.54, 0.66, 0.54])
            line(ctx, [0.34, 0.7, 0.66, 0.7])
            break
        case "eyeOff":
            line(ctx, [0.1, 0.5, 0.3, 0.3, 0.5, 0.24, 0.7, 0.3, 0.9, 0.5, 0.7, 0.7, 0.5, 0.76, 0.3, 0.7, 0.1, 0.5])
            circle(ctx, 0.5, 0.5, 0.12)
            line(ctx, [0.16, 0.16, 0.84, 0.84])
            break
        case "error":
            circle(ctx, 0.5, 0.5, 0.38)
            line(ctx, [0.5, 0.3, 0.5, 0.54])
            dot(ctx, 0.5, 0.69, 0.05)
            break
        case "shield":
            line(ctx, [0.5, 0.1, 0.82, 0.22, 0.8, 0.5, 0.5, 0.9, 0.2, 0.5, 0.18, 0.22, 0.5, 0.1])
            line(ctx, [0.38, 0.38, 0.62, 0.62])
            line(ctx, [0.62, 0.38, 0.38, 0.62])
            break
        case "lock":
            ctx.strokeRect(0.22, 0.44, 0.56, 0.42)
            line(ctx, [0.34, 0.44, 0.34, 0.32, 0.4, 0.2, 0.5, 0.17, 0.6, 0.2, 0.66, 0.32, 0.66, 0.44])
            break
        case "timerOff":
            circle(ctx, 0.5, 0.54, 0.34)
            line(ctx, [0.42, 0.1, 0.58, 0.1])
            line(ctx, [0.5, 0.54, 0.5, 0.34])
            line(ctx, [0.12, 0.12, 0.88, 0.88])
            break
        case "cloudOff":
            ctx.beginPath()
            ctx.moveTo(0.26, 0.74)
            ctx.arc(0.28, 0.6, 0.14, Math.PI * 0.5, Math.PI * 1.4)
            ctx.arc(0.5, 0.44, 0.2, Math.PI * 1.1, Math.PI * 1.95)
            ctx.arc(0.74, 0.6, 0.14, Math.PI * 1.5, Math.PI * 0.5)
            ctx.closePath()
            ctx.stroke()
            line(ctx, [0.12, 0.12, 0.88, 0.88])
            break
        case "folderOpen":
            line(ctx, [0.12, 0.8, 0.12, 0.22, 0.38, 0.22, 0.46, 0.32, 0.8, 0.32, 0.8, 0.44])
            line(ctx, [0.12, 0.8, 0.26, 0.44, 0.92, 0.44, 0.78, 0.8, 0.12, 0.8])
            break
        case "waveform":
            line(ctx, [0.14, 0.42, 0.14, 0.58])
            line(ctx, [0.32, 0.26, 0.32, 0.74])
            line(ctx, [0.5, 0.12, 0.5, 0.88])
            line(ctx, [0.68, 0.3, 0.68, 0.7])
            line(ctx, [0.86, 0.42, 0.86, 0.58])
            break
        }
    }
}
