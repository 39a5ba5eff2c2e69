import QtQuick
import Vandrel

// The people picker's line icons, drawn in one colour on a unit square scaled to the item:
// "search", "searchOff" (struck through), "close", "back", "check" (a tick), "robot", "tree"
// (an organisation chart), "folder", "chevronRight", "error", "lock", "info", "people" and
// "plus". The spinner is LineIcon's.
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

    function roundedRect(ctx, x, y, w, h, r) {
        ctx.beginPath()
        ctx.moveTo(x + r, y)
        ctx.arcTo(x + w, y, x + w, y + h, r)
        ctx.arcTo(x + w, y + h, x, y + h, r)
        ctx.arcTo(x, y + h, x, y, r)
        ctx.arcTo(x, y, x + w, y, r)
        ctx.closePath()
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
        ctx.lineWidth = Math.max(1.6, side / 16) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "search":
            circle(ctx, 0.44, 0.44, 0.26)
            line(ctx, [0.63, 0.63, 0.84, 0.84])
            break
        case "searchOff":
            circle(ctx, 0.44, 0.44, 0.26)
            line(ctx, [0.63, 0.63, 0.84, 0.84])
            line(ctx, [0.16, 0.16, 0.84, 0.84])
            break
        case "close":
            line(ctx, [0.26, 0.26, 0.74, 0.74])
            line(ctx, [0.74, 0.26, 0.26, 0.74])
            break
        case "back":
            line(ctx, [0.8, 0.5, 0.22, 0.5])
            line(ctx, [0.46, 0.26, 0.22, 0.5, 0.46, 0.74])
            break
        case "check":
            line(ctx, [0.24, 0.52, 0.43, 0.7, 0.78, 0.32])
            break
        case "robot":
            roundedRect(ctx, 0.2, 0.32, 0.6, 0.48, 0.12)
            line(ctx, [0.5, 0.32, 0.5, 0.18])
            dot(ctx, 0.5, 0.15, 0.05)
            dot(ctx, 0.38, 0.52, 0.055)
            dot(ctx, 0.62, 0.52, 0.055)
            line(ctx, [0.4, 0.66, 0.6, 0.66])
            line(ctx, [0.12, 0.5, 0.12, 0.62])
            line(ctx, [0.88, 0.5, 0.88, 0.62])
            break
        case "tree":
            roundedRect(ctx, 0.38, 0.12, 0.24, 0.2, 0.04)
            roundedRect(ctx, 0.1, 0.68, 0.24, 0.2, 0.04)
            roundedRect(ctx, 0.66, 0.68, 0.24, 0.2, 0.04)
            line(ctx, [0.5, 0.32, 0.5, 0.5])
            line(ctx, [0.22, 0.68, 0.22, 0.5, 0.78, 0.5, 0.78, 0.68])
            break
        case "folder":
            line(ctx, [0.12, 0.3, 0.12, 0.8, 0.88, 0.8, 0.88, 0.36, 0.5, 0.36, 0.42, 0.24, 0.12, 0.24, 0.12, 0.3])
            break
        case "chevronRight":
            line(ctx, [0.4, 0.22, 0.66, 0.5, 0.4, 0.78])
            break
        case "error":
            circle(ctx, 0.5, 0.5, 0.38)
            line(ctx, [0.5, 0.3, 0.5, 0.54])
            dot(ctx, 0.5, 0.69, 0.05)
            break
        case "info":
            circle(ctx, 0.5, 0.5, 0.38)
            line(ctx, [0.5, 0.46, 0.5, 0.7])
            dot(ctx, 0.5, 0.32, 0.05)
            break
        case "lock":
            ctx.strokeRect(0.22, 0.44, 0.56, 0.42)
            line(ctx, [0.34, 0.44, 0.34, 0.32, 0.4, 0.2, 0.5, 0.17, 0.6, 0.2, 0.66, 0.32, 0.66, 0.44])
            break
        case "people":
            circle(ctx, 0.38, 0.36, 0.14)
            ctx.beginPath()
            ctx.arc(0.38, 0.9, 0.3, Math.PI * 1.15, Math.PI * 1.85)
            ctx.stroke()
            circle(ctx, 0.68, 0.4, 0.11)
            ctx.beginPath()
            ctx.arc(0.7, 0.88, 0.24, Math.PI * 1.25, Math.PI * 1.8)
            ctx.stroke()
            break
        case "plus":
            line(ctx, [0.5, 0.22, 0.5, 0.78])
            line(ctx, [0.22, 0.5, 0.78, 0.5])
            break
        }
    }
}
