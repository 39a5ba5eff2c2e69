import QtQuick

// The line icons of link cards and their toast, drawn in one colour on a unit square scaled to
// the item: "link" (two chain links), "copy" (two overlapping sheets) and "check".
Canvas {
    id: root

    property string kind
    property color color: "#767676"

    implicitWidth: 16
    implicitHeight: 16
    antialiasing: true

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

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
        ctx.lineWidth = Math.max(1.4, side / 12) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "link":
            ctx.save()
            ctx.translate(0.5, 0.5)
            ctx.rotate(-Math.PI / 4)
            roundedRect(ctx, -0.42, -0.14, 0.46, 0.28, 0.14)
            roundedRect(ctx, -0.04, -0.14, 0.46, 0.28, 0.14)
            ctx.restore()
            break
        case "copy":
            roundedRect(ctx, 0.34, 0.3, 0.5, 0.56, 0.08)
            ctx.beginPath()
            ctx.moveTo(0.22, 0.68)
            ctx.lineTo(0.18, 0.68)
            ctx.arcTo(0.16, 0.68, 0.16, 0.22, 0.04)
            ctx.lineTo(0.16, 0.22)
            ctx.arcTo(0.16, 0.14, 0.62, 0.14, 0.08)
            ctx.lineTo(0.6, 0.14)
            ctx.arcTo(0.66, 0.14, 0.66, 0.2, 0.06)
            ctx.stroke()
            break
        case "check":
            ctx.beginPath()
            ctx.moveTo(0.22, 0.52)
            ctx.lineTo(0.42, 0.72)
            ctx.lineTo(0.8, 0.3)
            ctx.stroke()
            break
        }
    }
}
