import QtQuick
import Vandrel

// The line icons of the assistant sidebar's history and account menu, drawn in one colour on a
// unit square scaled to the item: "more" (three dots), "edit" (a pencil), "archive" (a box with
// its lid), "unarchive" (the box with an arrow out of it), "settings" (a cog), "update" (a
// circular arrow), "check" (a filled disc with a tick) and "close" (a cross).
Canvas {
    id: root

    property string kind
    property color color: Theme.textPrimary

    implicitWidth: Theme.iconS
    implicitHeight: Theme.iconS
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

    function dot(ctx, x, y, r) {
        ctx.beginPath()
        ctx.arc(x, y, r, 0, 2 * Math.PI)
        ctx.fill()
    }

    function box(ctx) {
        ctx.beginPath()
        ctx.rect(0.14, 0.2, 0.72, 0.18)
        ctx.stroke()
        line(ctx, [0.2, 0.38, 0.2, 0.82, 0.8, 0.82, 0.8, 0.38])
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
        ctx.lineWidth = Math.max(1.5, side / 14) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "more":
            dot(ctx, 0.22, 0.5, 0.075)
            dot(ctx, 0.5, 0.5, 0.075)
            dot(ctx, 0.78, 0.5, 0.075)
            break
        case "edit":
            line(ctx, [0.18, 0.82, 0.2, 0.64, 0.66, 0.18, 0.82, 0.34, 0.36, 0.8, 0.18, 0.82])
            line(ctx, [0.56, 0.28, 0.72, 0.44])
            break
        case "archive":
            box(ctx)
            line(ctx, [0.42, 0.54, 0.58, 0.54])
            break
        case "unarchive":
            box(ctx)
            line(ctx, [0.5, 0.74, 0.5, 0.5])
            line(ctx, [0.4, 0.6, 0.5, 0.5, 0.6, 0.6])
            break
        case "settings":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.13, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.27, 0, 2 * Math.PI)
            ctx.stroke()
            for (let i = 0; i < 8; ++i) {
                const a = i * Math.PI / 4
                line(ctx, [0.5 + 0.27 * Math.cos(a), 0.5 + 0.27 * Math.sin(a),
                           0.5 + 0.38 * Math.cos(a), 0.5 + 0.38 * Math.sin(a)])
            }
            break
        case "update":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.3, -0.35 * Math.PI, 1.35 * Math.PI)
            ctx.stroke()
            line(ctx, [0.56, 0.12, 0.7, 0.24, 0.56, 0.34])
            break
        case "check":
            dot(ctx, 0.5, 0.5, 0.44)
            ctx.strokeStyle = "#ffffff"
            ctx.lineWidth = 0.09
            line(ctx, [0.3, 0.51, 0.44, 0.65, 0.7, 0.37])
            break
        case "close":
            line(ctx, [0.26, 0.26, 0.74, 0.74])
            line(ctx, [0.74, 0.26, 0.26, 0.74])
            break
        }
    }
}
