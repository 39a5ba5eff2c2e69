import QtQuick
import Vandrel

// The small line icons of the room's rows, header and bars, drawn in one colour on a unit square
// scaled to the item: "lock", "help", "close", "clock", "robot", "micOff", "imageOff", "file",
// "image", "video", "voice", "link", "markdown", "wifiOff", "error", "info", "more" (three
// dots in a row), "undo", "chat", "chevronRight" and "spinner" (an open arc that turns while
// `running`).
Canvas {
    id: root

    property string kind
    property color color: Theme.textSecondary
    property bool running: true

    implicitWidth: 16
    implicitHeight: 16
    antialiasing: true

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: root.kind === "spinner" && root.running && root.visible
    }

    function line(ctx, points) {
        ctx.beginPath()
        ctx.moveTo(points[0], points[1])
        for (let i = 2; i < points.length; i += 2)
            ctx.lineTo(points[i], points[i + 1])
        ctx.stroke()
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
        ctx.lineWidth = Math.max(1.4, side / 14) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "lock":
            roundedRect(ctx, 0.2, 0.44, 0.6, 0.44, 0.08)
            ctx.beginPath()
            ctx.arc(0.5, 0.42, 0.19, Math.PI, 2 * Math.PI)
            ctx.stroke()
            line(ctx, [0.31, 0.42, 0.31, 0.46])
            line(ctx, [0.69, 0.42, 0.69, 0.46])
            break
        case "help":
            circle(ctx, 0.5, 0.5, 0.38)
            ctx.beginPath()
            ctx.arc(0.5, 0.4, 0.12, Math.PI, 0.4 * Math.PI)
            ctx.stroke()
            line(ctx, [0.5, 0.52, 0.5, 0.58])
            dot(ctx, 0.5, 0.7, 0.035)
            break
        case "close":
            line(ctx, [0.25, 0.25, 0.75, 0.75])
            line(ctx, [0.75, 0.25, 0.25, 0.75])
            break
        case "clock":
            circle(ctx, 0.5, 0.5, 0.36)
            line(ctx, [0.5, 0.3, 0.5, 0.5, 0.64, 0.6])
            break
        case "robot":
            roundedRect(ctx, 0.18, 0.32, 0.64, 0.5, 0.12)
            line(ctx, [0.5, 0.32, 0.5, 0.16])
            dot(ctx, 0.5, 0.14, 0.05)
            dot(ctx, 0.38, 0.54, 0.06)
            dot(ctx, 0.62, 0.54, 0.06)
            line(ctx, [0.4, 0.7, 0.6, 0.7])
            break
        case "micOff":
        case "voice":
            roundedRect(ctx, 0.38, 0.14, 0.24, 0.44, 0.12)
            ctx.beginPath()
            ctx.arc(0.5, 0.46, 0.24, 0, Math.PI)
            ctx.stroke()
            line(ctx, [0.5, 0.7, 0.5, 0.86])
            if (root.kind === "micOff")
                line(ctx, [0.18, 0.16, 0.82, 0.84])
            break
        case "imageOff":
        case "image":
            roundedRect(ctx, 0.14, 0.2, 0.72, 0.6, 0.08)
            line(ctx, [0.2, 0.72, 0.42, 0.5, 0.56, 0.62, 0.66, 0.54, 0.8, 0.68])
            dot(ctx, 0.64, 0.36, 0.06)
            if (root.kind === "imageOff")
                line(ctx, [0.14, 0.14, 0.86, 0.86])
            break
        case "video":
            roundedRect(ctx, 0.12, 0.26, 0.52, 0.48, 0.08)
            line(ctx, [0.64, 0.44, 0.86, 0.3, 0.86, 0.7, 0.64, 0.56])
            break
        case "file":
            line(ctx, [0.26, 0.12, 0.58, 0.12, 0.76, 0.3, 0.76, 0.88, 0.26, 0.88, 0.26, 0.12])
            line(ctx, [0.56, 0.12, 0.56, 0.32, 0.76, 0.32])
            break
        case "link":
            roundedRect(ctx, 0.12, 0.36, 0.42, 0.28, 0.14)
            roundedRect(ctx, 0.46, 0.36, 0.42, 0.28, 0.14)
            break
        case "markdown":
            roundedRect(ctx, 0.1, 0.24, 0.8, 0.52, 0.08)
            line(ctx, [0.22, 0.64, 0.22, 0.36, 0.34, 0.5, 0.46, 0.36, 0.46, 0.64])
            line(ctx, [0.68, 0.36, 0.68, 0.62])
            line(ctx, [0.58, 0.54, 0.68, 0.64, 0.78, 0.54])
            break
        case "wifiOff":
            ctx.beginPath()
            ctx.arc(0.5, 0.78, 0.56, 1.25 * Math.PI, 1.75 * Math.PI)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(0.5, 0.78, 0.36, 1.25 * Math.PI, 1.75 * Math.PI)
            ctx.stroke()
            dot(ctx, 0.5, 0.76, 0.06)
            line(ctx, [0.16, 0.14, 0.84, 0.86])
            break
        case "error":
            circle(ctx, 0.5, 0.5, 0.38)
            line(ctx, [0.5, 0.3, 0.5, 0.54])
            dot(ctx, 0.5, 0.68, 0.04)
            break
        case "info":
            circle(ctx, 0.5, 0.5, 0.38)
            line(ctx, [0.5, 0.46, 0.5, 0.7])
            dot(ctx, 0.5, 0.33, 0.04)
            break
        case "more":
            dot(ctx, 0.22, 0.5, 0.07)
            dot(ctx, 0.5, 0.5, 0.07)
            dot(ctx, 0.78, 0.5, 0.07)
            break
        case "undo":
            line(ctx, [0.34, 0.2, 0.18, 0.36, 0.34, 0.52])
            ctx.beginPath()
            ctx.moveTo(0.18, 0.36)
            ctx.lineTo(0.6, 0.36)
            ctx.arc(0.6, 0.58, 0.22, 1.5 * Math.PI, 0.5 * Math.PI)
            ctx.lineTo(0.36, 0.8)
            ctx.stroke()
            break
        case "chat":
            roundedRect(ctx, 0.12, 0.16, 0.76, 0.56, 0.14)
            line(ctx, [0.3, 0.72, 0.26, 0.88, 0.46, 0.72])
            break
        case "chevronRight":
            line(ctx, [0.38, 0.22, 0.66, 0.5, 0.38, 0.78])
            break
        case "spinner":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.36, 0, 1.5 * Math.PI)
            ctx.stroke()
            break
        }
    }
}
