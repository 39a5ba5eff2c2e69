import QtQuick

// The glyphs of the image preview's toolbar and close button, stroked at 1.75 with round caps
// on a 25 × 25 grid scaled to the item: "zoomOut" (a magnifier with a minus), "zoomIn" (with a
// plus), "rotate" (a rounded sheet under an arrow turning over its upper right), "download"
// (an open tray with an arrow down into it) and "close".
Canvas {
    id: glyph

    property string kind
    property color color: "#4a4a4a"

    implicitWidth: 25
    implicitHeight: 25
    antialiasing: true

    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const unit = Math.min(width, height) / 25
        ctx.scale(unit, unit)
        ctx.strokeStyle = glyph.color
        ctx.fillStyle = glyph.color
        ctx.lineWidth = 1.75
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const segment = (x1, y1, x2, y2) => {
            ctx.beginPath()
            ctx.moveTo(x1, y1)
            ctx.lineTo(x2, y2)
            ctx.stroke()
        }
        switch (glyph.kind) {
        case "zoomOut":
        case "zoomIn":
            ctx.beginPath()
            ctx.arc(9.5, 9.5, 7, 0, 2 * Math.PI)
            ctx.stroke()
            segment(14.6, 14.6, 21, 21)
            segment(6.5, 9.5, 12.5, 9.5)
            if (glyph.kind === "zoomIn")
                segment(9.5, 6.5, 9.5, 12.5)
            break
        case "rotate":
            ctx.beginPath()
            ctx.moveTo(6, 11)
            ctx.lineTo(13, 11)
            ctx.arcTo(15, 11, 15, 13, 2)
            ctx.lineTo(15, 20)
            ctx.arcTo(15, 22, 13, 22, 2)
            ctx.lineTo(6, 22)
            ctx.arcTo(4, 22, 4, 20, 2)
            ctx.lineTo(4, 13)
            ctx.arcTo(4, 11, 6, 11, 2)
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(11, 6)
            ctx.quadraticCurveTo(20, 4, 21, 13)
            ctx.stroke()
            segment(11, 6, 14, 3.5)
            segment(11, 6, 14, 8.5)
            break
        case "download":
            ctx.beginPath()
            ctx.moveTo(4, 15)
            ctx.lineTo(4, 21)
            ctx.lineTo(21, 21)
            ctx.lineTo(21, 15)
            ctx.stroke()
            segment(12.5, 4, 12.5, 16)
            segment(12.5, 16, 8, 11.5)
            segment(12.5, 16, 17, 11.5)
            break
        case "close":
            segment(6.5, 6.5, 18.5, 18.5)
            segment(18.5, 6.5, 6.5, 18.5)
            break
        default:
            break
        }
    }
}
