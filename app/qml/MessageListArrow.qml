import QtQuick
import Vandrel

// A thin arrow pointing up or down, drawn on a unit square scaled to the item.
Canvas {
    id: arrow

    property bool up: true
    property color color: Theme.primaryDeep

    objectName: "room-pill-arrow"
    antialiasing: true

    onUpChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const side = Math.min(width, height)
        if (side <= 0)
            return
        ctx.translate((width - side) / 2, (height - side) / 2)
        ctx.scale(side, side)
        ctx.strokeStyle = arrow.color
        ctx.lineWidth = Math.max(1.6, side / 10) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const tip = arrow.up ? 0.16 : 0.84
        const tail = arrow.up ? 0.84 : 0.16
        const wing = arrow.up ? 0.46 : 0.54
        ctx.beginPath()
        ctx.moveTo(0.5, tail)
        ctx.lineTo(0.5, tip)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(0.2, wing)
        ctx.lineTo(0.5, tip)
        ctx.lineTo(0.8, wing)
        ctx.stroke()
    }
}
