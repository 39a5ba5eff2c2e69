import QtQuick
import Vandrel

// The assistant pane's small line symbols, drawn in one colour on a unit square: "paperclip",
// "arrowUp", "stop" (a filled square), "close", "refresh", "file", "download", "folderOpen" and
// "error". A Canvas draws the same under both scene graphs.
Canvas {
    id: root

    property string kind
    property color color: Theme.textPrimary

    objectName: "assistant-pane-glyph"
    implicitWidth: 20
    implicitHeight: 20
    antialiasing: true

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function path(ctx, points) {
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
        ctx.lineWidth = Math.max(1.6, side / 12) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "paperclip":
            ctx.beginPath()
            ctx.moveTo(0.64, 0.3)
            ctx.lineTo(0.64, 0.68)
            ctx.arc(0.5, 0.68, 0.14, 0, Math.PI)
            ctx.lineTo(0.36, 0.24)
            ctx.arc(0.46, 0.24, 0.1, Math.PI, 0)
            ctx.lineTo(0.56, 0.64)
            ctx.stroke()
            break
        case "arrowUp":
            root.path(ctx, [0.5, 0.8, 0.5, 0.2])
            root.path(ctx, [0.26, 0.44, 0.5, 0.2, 0.74, 0.44])
            break
        case "stop":
            ctx.fillRect(0.3, 0.3, 0.4, 0.4)
            break
        case "close":
            root.path(ctx, [0.28, 0.28, 0.72, 0.72])
            root.path(ctx, [0.72, 0.28, 0.28, 0.72])
            break
        case "refresh":
            ctx.beginPath()
            ctx.arc(0.5, 0.52, 0.28, -Math.PI * 0.35, Math.PI * 1.4)
            ctx.stroke()
            root.path(ctx, [0.6, 0.14, 0.74, 0.28, 0.56, 0.34])
            break
        case "file":
            root.path(ctx, [0.58, 0.1, 0.22, 0.1, 0.22, 0.9, 0.78, 0.9, 0.78, 0.3, 0.58, 0.1, 0.58, 0.3, 0.78, 0.3])
            break
        case "download":
            root.path(ctx, [0.5, 0.14, 0.5, 0.66])
            root.path(ctx, [0.28, 0.44, 0.5, 0.66, 0.72, 0.44])
            root.path(ctx, [0.18, 0.84, 0.82, 0.84])
            break
        case "folderOpen":
            root.path(ctx, [0.14, 0.8, 0.14, 0.22, 0.4, 0.22, 0.48, 0.32, 0.8, 0.32, 0.8, 0.44])
            root.path(ctx, [0.14, 0.8, 0.28, 0.46, 0.9, 0.46, 0.76, 0.8, 0.14, 0.8])
            break
        case "error":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.38, 0, 2 * Math.PI)
            ctx.stroke()
            root.path(ctx, [0.5, 0.3, 0.5, 0.54])
            ctx.beginPath()
            ctx.arc(0.5, 0.68, 0.04, 0, 2 * Math.PI)
            ctx.fill()
            break
        }
    }
}
