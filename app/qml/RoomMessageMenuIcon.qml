import QtQuick

// The glyphs of a message's actions, drawn in one colour on a unit square scaled to the item:
// "copy", "expand" (open in full), "openNew", "forward", "quote" (a speech bubble outline),
// "reply" (a reply arrow), "checklist", "undo", "share", "transcript" (lines of text) and
// "chevronUp".
Canvas {
    id: root

    property string kind
    property color color: "#64748b"

    implicitWidth: 18
    implicitHeight: 18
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
        ctx.lineWidth = Math.max(1.4, side / 12) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "copy":
            roundedRect(ctx, 0.34, 0.34, 0.5, 0.5, 0.08)
            line(ctx, [0.66, 0.2, 0.66, 0.16, 0.2, 0.16, 0.16, 0.2, 0.16, 0.62, 0.2, 0.66, 0.24, 0.66])
            break
        case "expand":
            line(ctx, [0.58, 0.16, 0.84, 0.16, 0.84, 0.42])
            line(ctx, [0.84, 0.16, 0.56, 0.44])
            line(ctx, [0.42, 0.84, 0.16, 0.84, 0.16, 0.58])
            line(ctx, [0.16, 0.84, 0.44, 0.56])
            break
        case "openNew":
            line(ctx, [0.44, 0.2, 0.2, 0.2, 0.2, 0.8, 0.8, 0.8, 0.8, 0.56])
            line(ctx, [0.6, 0.16, 0.84, 0.16, 0.84, 0.4])
            line(ctx, [0.84, 0.16, 0.46, 0.54])
            break
        case "forward":
            line(ctx, [0.56, 0.2, 0.86, 0.46, 0.56, 0.72])
            ctx.beginPath()
            ctx.moveTo(0.86, 0.46)
            ctx.lineTo(0.46, 0.46)
            ctx.quadraticCurveTo(0.14, 0.46, 0.14, 0.84)
            ctx.stroke()
            break
        case "reply":
            line(ctx, [0.44, 0.2, 0.14, 0.46, 0.44, 0.72])
            ctx.beginPath()
            ctx.moveTo(0.14, 0.46)
            ctx.lineTo(0.54, 0.46)
            ctx.quadraticCurveTo(0.86, 0.46, 0.86, 0.84)
            ctx.stroke()
            break
        case "quote":
            roundedRect(ctx, 0.12, 0.16, 0.76, 0.56, 0.14)
            line(ctx, [0.3, 0.72, 0.26, 0.88, 0.46, 0.72])
            break
        case "checklist":
            line(ctx, [0.14, 0.28, 0.22, 0.36, 0.36, 0.2])
            line(ctx, [0.14, 0.68, 0.22, 0.76, 0.36, 0.6])
            line(ctx, [0.5, 0.28, 0.86, 0.28])
            line(ctx, [0.5, 0.68, 0.86, 0.68])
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
        case "share":
            line(ctx, [0.5, 0.62, 0.5, 0.14])
            line(ctx, [0.32, 0.32, 0.5, 0.14, 0.68, 0.32])
            line(ctx, [0.34, 0.46, 0.2, 0.46, 0.2, 0.86, 0.8, 0.86, 0.8, 0.46, 0.66, 0.46])
            break
        case "transcript":
            line(ctx, [0.16, 0.26, 0.84, 0.26])
            line(ctx, [0.16, 0.5, 0.84, 0.5])
            line(ctx, [0.16, 0.74, 0.56, 0.74])
            break
        case "chevronUp":
            line(ctx, [0.22, 0.62, 0.5, 0.34, 0.78, 0.62])
            break
        }
    }
}
