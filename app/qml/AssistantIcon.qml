import QtQuick
import Vandrel

// The line icons of the assistant's views, drawn in one colour on a unit square: "info",
// "searchOff", "error" (a filled disc with a mark), "refresh", "hourglass", "sparkle",
// "chevronDown", "chevronUp" and "copy".
Canvas {
    id: root

    property string kind
    property color color: Theme.primaryDeep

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
        case "info":
            circle(ctx, 0.5, 0.5, 0.4)
            line(ctx, [0.5, 0.46, 0.5, 0.72])
            ctx.beginPath()
            ctx.arc(0.5, 0.31, 0.05, 0, 2 * Math.PI)
            ctx.fill()
            break
        case "searchOff":
            circle(ctx, 0.42, 0.42, 0.26)
            line(ctx, [0.61, 0.61, 0.86, 0.86])
            line(ctx, [0.12, 0.12, 0.88, 0.88])
            break
        case "error":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.42, 0, 2 * Math.PI)
            ctx.fill()
            ctx.strokeStyle = "#FFFFFF"
            line(ctx, [0.5, 0.27, 0.5, 0.56])
            ctx.fillStyle = "#FFFFFF"
            ctx.beginPath()
            ctx.arc(0.5, 0.72, 0.055, 0, 2 * Math.PI)
            ctx.fill()
            break
        case "refresh":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.32, -0.35 * Math.PI, 1.35 * Math.PI)
            ctx.stroke()
            line(ctx, [0.6, 0.08, 0.76, 0.23, 0.56, 0.3])
            break
        case "hourglass":
            line(ctx, [0.26, 0.12, 0.74, 0.12])
            line(ctx, [0.26, 0.88, 0.74, 0.88])
            line(ctx, [0.32, 0.12, 0.32, 0.26, 0.5, 0.5, 0.32, 0.74, 0.32, 0.88])
            line(ctx, [0.68, 0.12, 0.68, 0.26, 0.5, 0.5, 0.68, 0.74, 0.68, 0.88])
            break
        case "sparkle":
            ctx.beginPath()
            ctx.moveTo(0.44, 0.1)
            ctx.quadraticCurveTo(0.48, 0.46, 0.8, 0.5)
            ctx.quadraticCurveTo(0.48, 0.54, 0.44, 0.9)
            ctx.quadraticCurveTo(0.4, 0.54, 0.08, 0.5)
            ctx.quadraticCurveTo(0.4, 0.46, 0.44, 0.1)
            ctx.fill()
            ctx.beginPath()
            ctx.moveTo(0.8, 0.08)
            ctx.quadraticCurveTo(0.82, 0.2, 0.92, 0.22)
            ctx.quadraticCurveTo(0.82, 0.24, 0.8, 0.36)
            ctx.quadraticCurveTo(0.78, 0.24, 0.68, 0.22)
            ctx.quadraticCurveTo(0.78, 0.2, 0.8, 0.08)
            ctx.fill()
            break
        case "chevronDown":
            line(ctx, [0.24, 0.38, 0.5, 0.64, 0.76, 0.38])
            break
        case "chevronUp":
            line(ctx, [0.24, 0.62, 0.5, 0.36, 0.76, 0.62])
            break
        case "copy":
            ctx.beginPath()
            ctx.roundedRect(0.34, 0.34, 0.5, 0.5, 0.08, 0.08)
            ctx.stroke()
            line(ctx, [0.66, 0.2, 0.66, 0.16, 0.2, 0.16, 0.16, 0.2, 0.16, 0.66, 0.2, 0.66])
            break
        }
    }
}
