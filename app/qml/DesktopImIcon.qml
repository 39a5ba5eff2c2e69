import QtQuick
import Vandrel

// The line icons of the messaging sidebar and the analysis pane, drawn in one colour on a unit
// square scaled to the item: "search", "searchOff", "cancel" (a filled disc with a cross),
// "filter", "bellOff", "error", "refresh", "pin", "unpin", "bell", "hide", "check" and "tune".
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

    function bell(ctx) {
        ctx.beginPath()
        ctx.moveTo(0.2, 0.72)
        ctx.lineTo(0.8, 0.72)
        ctx.lineTo(0.72, 0.6)
        ctx.lineTo(0.72, 0.42)
        ctx.arc(0.5, 0.42, 0.22, 0, Math.PI, true)
        ctx.lineTo(0.28, 0.6)
        ctx.closePath()
        ctx.stroke()
        line(ctx, [0.42, 0.84, 0.58, 0.84])
    }

    function pin(ctx) {
        line(ctx, [0.36, 0.14, 0.64, 0.14])
        line(ctx, [0.4, 0.14, 0.4, 0.42, 0.26, 0.6, 0.74, 0.6, 0.6, 0.42, 0.6, 0.14])
        line(ctx, [0.5, 0.6, 0.5, 0.88])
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
        ctx.lineWidth = Math.max(1.5, side / 16) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "search":
        case "searchOff":
            circle(ctx, 0.44, 0.44, 0.26)
            line(ctx, [0.64, 0.64, 0.86, 0.86])
            if (root.kind === "searchOff")
                line(ctx, [0.12, 0.12, 0.88, 0.88])
            break
        case "cancel":
            dot(ctx, 0.5, 0.5, 0.44)
            ctx.strokeStyle = Theme.background
            line(ctx, [0.36, 0.36, 0.64, 0.64])
            line(ctx, [0.64, 0.36, 0.36, 0.64])
            break
        case "filter":
            line(ctx, [0.14, 0.24, 0.86, 0.24])
            line(ctx, [0.28, 0.5, 0.72, 0.5])
            line(ctx, [0.42, 0.76, 0.58, 0.76])
            break
        case "bell":
            bell(ctx)
            break
        case "bellOff":
            bell(ctx)
            line(ctx, [0.14, 0.14, 0.86, 0.86])
            break
        case "error":
            circle(ctx, 0.5, 0.5, 0.38)
            line(ctx, [0.5, 0.3, 0.5, 0.54])
            dot(ctx, 0.5, 0.69, 0.05)
            break
        case "refresh":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.32, -0.35 * Math.PI, 1.35 * Math.PI)
            ctx.stroke()
            line(ctx, [0.58, 0.12, 0.74, 0.24, 0.6, 0.38])
            break
        case "pin":
            pin(ctx)
            break
        case "unpin":
            pin(ctx)
            line(ctx, [0.14, 0.14, 0.86, 0.86])
            break
        case "hide":
            ctx.beginPath()
            ctx.moveTo(0.1, 0.5)
            ctx.quadraticCurveTo(0.5, 0.12, 0.9, 0.5)
            ctx.quadraticCurveTo(0.5, 0.88, 0.1, 0.5)
            ctx.stroke()
            circle(ctx, 0.5, 0.5, 0.12)
            line(ctx, [0.16, 0.16, 0.84, 0.84])
            break
        case "check":
            line(ctx, [0.2, 0.52, 0.42, 0.72, 0.8, 0.3])
            break
        case "tune":
            line(ctx, [0.14, 0.3, 0.86, 0.3])
            line(ctx, [0.14, 0.7, 0.86, 0.7])
            ctx.fillStyle = Theme.background
            for (const knob of [[0.36, 0.3], [0.64, 0.7]]) {
                ctx.beginPath()
                ctx.arc(knob[0], knob[1], 0.1, 0, 2 * Math.PI)
                ctx.fill()
                ctx.stroke()
            }
            break
        }
    }
}
