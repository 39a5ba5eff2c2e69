import QtQuick
import Vandrel

// The composer's glyphs, drawn in one colour on a 22-unit square scaled to the item, so they
// look the same under both scene graphs: "smiley" (the emoji button), "keyboardDown" (the
// emoji button while its panel is open), "folder", "scissors", "plusCircle" and "backspace";
// for voice messages "mic", "keyboard" (back to text input), "close" and "arrowUp"; for the
// sheets and the camera "photo", "camera" and "cameraOff".
Canvas {
    id: root

    property string kind: "smiley"
    property color color: Theme.textPrimary

    implicitWidth: 22
    implicitHeight: 22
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
    }

    function polyline(ctx, points) {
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
        ctx.scale(side / 22, side / 22)
        ctx.strokeStyle = root.color
        ctx.fillStyle = root.color
        ctx.lineWidth = 1.5
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "smiley":
            ctx.beginPath()
            ctx.arc(11, 11, 9.25, 0, 2 * Math.PI)
            ctx.stroke()
            roundedRect(ctx, 7.5 - 1.375, 7.5 - 0.875, 2.75, 1.75, 0.875)
            ctx.fill()
            roundedRect(ctx, 14.5 - 1.375, 7.5 - 0.875, 2.75, 1.75, 0.875)
            ctx.fill()
            ctx.beginPath()
            ctx.moveTo(6.25, 12.25)
            ctx.lineTo(15.75, 12.25)
            ctx.bezierCurveTo(15.5, 15, 13.5, 16.75, 11, 16.75)
            ctx.bezierCurveTo(8.5, 16.75, 6.5, 15, 6.25, 12.25)
            ctx.closePath()
            ctx.stroke()
            break
        case "keyboardDown":
            roundedRect(ctx, 2, 3, 18, 11, 2)
            ctx.stroke()
            for (let row = 0; row < 2; ++row) {
                for (let col = 0; col < 4; ++col) {
                    ctx.fillRect(4.9 + col * 3.6, 5.6 + row * 2.8, 1.4, 1.2)
                }
            }
            polyline(ctx, [7.5, 11.6, 14.5, 11.6])
            polyline(ctx, [8, 16.5, 11, 19, 14, 16.5])
            break
        case "folder":
            ctx.beginPath()
            ctx.moveTo(2.75, 6.5)
            ctx.lineTo(2.75, 16.75)
            ctx.quadraticCurveTo(2.75, 18.25, 4.25, 18.25)
            ctx.lineTo(17.75, 18.25)
            ctx.quadraticCurveTo(19.25, 18.25, 19.25, 16.75)
            ctx.lineTo(19.25, 8.75)
            ctx.quadraticCurveTo(19.25, 7.25, 17.75, 7.25)
            ctx.lineTo(10.5, 7.25)
            ctx.lineTo(8.75, 4.75)
            ctx.lineTo(4.25, 4.75)
            ctx.quadraticCurveTo(2.75, 4.75, 2.75, 6.5)
            ctx.closePath()
            ctx.stroke()
            polyline(ctx, [2.75, 10, 19.25, 10])
            break
        case "scissors":
            ctx.beginPath()
            ctx.arc(6, 16.5, 2.6, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(16, 16.5, 2.6, 0, 2 * Math.PI)
            ctx.stroke()
            polyline(ctx, [7.8, 14.6, 16.5, 3.5])
            polyline(ctx, [14.2, 14.6, 5.5, 3.5])
            break
        case "plusCircle":
            ctx.beginPath()
            ctx.arc(11, 11, 9.25, 0, 2 * Math.PI)
            ctx.stroke()
            polyline(ctx, [11, 6.75, 11, 15.25])
            polyline(ctx, [6.75, 11, 15.25, 11])
            break
        case "mic":
            roundedRect(ctx, 8, 2.75, 6, 10.5, 3)
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(5, 10.5)
            ctx.bezierCurveTo(5, 14, 7.7, 16.5, 11, 16.5)
            ctx.bezierCurveTo(14.3, 16.5, 17, 14, 17, 10.5)
            ctx.stroke()
            polyline(ctx, [11, 16.5, 11, 19.5])
            polyline(ctx, [8, 19.5, 14, 19.5])
            break
        case "keyboard":
            roundedRect(ctx, 2, 5, 18, 12, 2)
            ctx.stroke()
            for (let row = 0; row < 2; ++row) {
                for (let col = 0; col < 4; ++col) {
                    ctx.fillRect(4.9 + col * 3.6, 7.6 + row * 2.8, 1.4, 1.2)
                }
            }
            polyline(ctx, [7.5, 14, 14.5, 14])
            break
        case "close":
            polyline(ctx, [6, 6, 16, 16])
            polyline(ctx, [16, 6, 6, 16])
            break
        case "arrowUp":
            ctx.lineWidth = 2
            polyline(ctx, [11, 18, 11, 4.5])
            polyline(ctx, [5.5, 10, 11, 4.5, 16.5, 10])
            break
        case "photo":
            roundedRect(ctx, 2.75, 4, 16.5, 14, 2)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(8, 9, 1.6, 0, 2 * Math.PI)
            ctx.fill()
            polyline(ctx, [3, 16, 8.5, 11.5, 12, 14.5, 15, 12, 19, 15.5])
            break
        case "camera":
        case "cameraOff":
            ctx.beginPath()
            ctx.moveTo(2.75, 7.5)
            ctx.lineTo(6.5, 7.5)
            ctx.lineTo(8, 5)
            ctx.lineTo(14, 5)
            ctx.lineTo(15.5, 7.5)
            ctx.lineTo(19.25, 7.5)
            ctx.lineTo(19.25, 17.5)
            ctx.lineTo(2.75, 17.5)
            ctx.closePath()
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(11, 12.25, 3.25, 0, 2 * Math.PI)
            ctx.stroke()
            if (root.kind === "cameraOff")
                polyline(ctx, [3, 3, 19, 20])
            break
        case "backspace":
            ctx.beginPath()
            ctx.moveTo(7.5, 5)
            ctx.lineTo(18.5, 5)
            ctx.quadraticCurveTo(20, 5, 20, 6.5)
            ctx.lineTo(20, 15.5)
            ctx.quadraticCurveTo(20, 17, 18.5, 17)
            ctx.lineTo(7.5, 17)
            ctx.lineTo(2, 11)
            ctx.closePath()
            ctx.stroke()
            polyline(ctx, [10.5, 8.5, 15.5, 13.5])
            polyline(ctx, [15.5, 8.5, 10.5, 13.5])
            break
        }
    }
}
