import QtQuick

// The play (a triangle) or pause (two bars) glyph of a voice bubble.
Canvas {
    id: glyph

    property bool pause: false
    property color color: "#64748b"

    implicitWidth: 14
    implicitHeight: 14
    antialiasing: true

    onPauseChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = glyph.color
        const w = width
        const h = height
        if (glyph.pause) {
            ctx.fillRect(w * 0.2, h * 0.15, w * 0.2, h * 0.7)
            ctx.fillRect(w * 0.6, h * 0.15, w * 0.2, h * 0.7)
            return
        }
        ctx.beginPath()
        ctx.moveTo(w * 0.25, h * 0.12)
        ctx.lineTo(w * 0.88, h * 0.5)
        ctx.lineTo(w * 0.25, h * 0.88)
        ctx.closePath()
        ctx.fill()
    }
}
