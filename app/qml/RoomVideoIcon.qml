import QtQuick
import Vandrel

// The glyphs of the room's video card and player, drawn in one colour on a unit square scaled
// to the item: "play", "pause", "close", "speaker", "speakerMuted", "forward", "download",
// "more" (three dots), "openInNew", "error", "question" and "videoOff" (a crossed-out camera).
Canvas {
    id: root

    property string kind
    property color color: "white"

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

    function shape(ctx, points) {
        ctx.beginPath()
        ctx.moveTo(points[0], points[1])
        for (let i = 2; i < points.length; i += 2)
            ctx.lineTo(points[i], points[i + 1])
        ctx.closePath()
        ctx.fill()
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
        ctx.lineWidth = Math.max(1.5, side / 12) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "play":
            shape(ctx, [0.3, 0.18, 0.82, 0.5, 0.3, 0.82])
            break
        case "pause":
            shape(ctx, [0.26, 0.2, 0.42, 0.2, 0.42, 0.8, 0.26, 0.8])
            shape(ctx, [0.58, 0.2, 0.74, 0.2, 0.74, 0.8, 0.58, 0.8])
            break
        case "close":
            line(ctx, [0.26, 0.26, 0.74, 0.74])
            line(ctx, [0.74, 0.26, 0.26, 0.74])
            break
        case "speaker":
        case "speakerMuted":
            shape(ctx, [0.12, 0.38, 0.28, 0.38, 0.5, 0.18, 0.5, 0.82, 0.28, 0.62, 0.12, 0.62])
            if (root.kind === "speakerMuted") {
                line(ctx, [0.62, 0.38, 0.86, 0.62])
                line(ctx, [0.86, 0.38, 0.62, 0.62])
            } else {
                ctx.beginPath()
                ctx.arc(0.5, 0.5, 0.18, -Math.PI / 3, Math.PI / 3)
                ctx.stroke()
                ctx.beginPath()
                ctx.arc(0.5, 0.5, 0.32, -Math.PI / 3, Math.PI / 3)
                ctx.stroke()
            }
            break
        case "forward":
            line(ctx, [0.56, 0.22, 0.86, 0.48, 0.56, 0.74])
            ctx.beginPath()
            ctx.moveTo(0.86, 0.48)
            ctx.lineTo(0.46, 0.48)
            ctx.quadraticCurveTo(0.14, 0.48, 0.14, 0.82)
            ctx.stroke()
            break
        case "download":
            line(ctx, [0.5, 0.14, 0.5, 0.64])
            line(ctx, [0.3, 0.45, 0.5, 0.65, 0.7, 0.45])
            line(ctx, [0.16, 0.66, 0.16, 0.84, 0.84, 0.84, 0.84, 0.66])
            break
        case "more":
            dot(ctx, 0.22, 0.5, 0.07)
            dot(ctx, 0.5, 0.5, 0.07)
            dot(ctx, 0.78, 0.5, 0.07)
            break
        case "openInNew":
            line(ctx, [0.44, 0.18, 0.18, 0.18, 0.18, 0.82, 0.82, 0.82, 0.82, 0.56])
            line(ctx, [0.58, 0.18, 0.82, 0.18, 0.82, 0.42])
            line(ctx, [0.82, 0.18, 0.46, 0.54])
            break
        case "error":
            circle(ctx, 0.5, 0.5, 0.38)
            line(ctx, [0.5, 0.3, 0.5, 0.55])
            dot(ctx, 0.5, 0.69, 0.05)
            break
        case "question":
            circle(ctx, 0.5, 0.5, 0.38)
            ctx.beginPath()
            ctx.arc(0.5, 0.41, 0.12, Math.PI, 0.4 * Math.PI)
            ctx.stroke()
            line(ctx, [0.5, 0.53, 0.5, 0.58])
            dot(ctx, 0.5, 0.7, 0.045)
            break
        case "videoOff":
            ctx.beginPath()
            ctx.moveTo(0.2, 0.28)
            ctx.lineTo(0.62, 0.28)
            ctx.lineTo(0.62, 0.72)
            ctx.lineTo(0.12, 0.72)
            ctx.lineTo(0.12, 0.36)
            ctx.stroke()
            line(ctx, [0.62, 0.44, 0.88, 0.3, 0.88, 0.7, 0.62, 0.56])
            line(ctx, [0.12, 0.12, 0.88, 0.88])
            break
        default:
            break
        }
    }
}
