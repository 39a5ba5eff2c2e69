import QtQuick
import Vandrel

// The line icons of the selection bar, drawn in one colour on a unit square scaled to the item:
// "forward" (a north-east arrow), "merge" (two lines joining into one) and "close".
Canvas {
    id: root

    property string kind
    property color color: Theme.textSecondary
    property real strokeWidth: 1.8

    implicitWidth: 16
    implicitHeight: 16
    antialiasing: true

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    // A canvas hidden when it was asked to paint has nothing to show once it appears.
    onVisibleChanged: {
        if (root.visible)
            root.requestPaint()
    }

    function line(ctx, points) {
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
        ctx.lineWidth = root.strokeWidth / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "forward":
            line(ctx, [0.25, 0.75, 0.75, 0.25])
            line(ctx, [0.38, 0.25, 0.75, 0.25, 0.75, 0.62])
            break
        case "merge":
            line(ctx, [0.25, 0.18, 0.25, 0.36, 0.5, 0.6, 0.5, 0.85])
            line(ctx, [0.75, 0.18, 0.75, 0.36, 0.5, 0.6])
            line(ctx, [0.36, 0.72, 0.5, 0.86, 0.64, 0.72])
            break
        case "close":
            line(ctx, [0.27, 0.27, 0.73, 0.73])
            line(ctx, [0.73, 0.27, 0.27, 0.73])
            break
        }
    }
}
