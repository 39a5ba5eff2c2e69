import QtQuick
import Vandrel

// The line icons of the account dialogs, drawn in one colour on a unit square scaled to the item:
// "shield" (the running version), "close", "camera" (the avatar badge), "edit" (a pencil) and
// "spinner" (an open arc that turns while `running`).
Canvas {
    id: icon

    property string kind
    property color color: Theme.textPrimary
    property bool running: true

    implicitWidth: Theme.iconM
    implicitHeight: Theme.iconM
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
        running: icon.kind === "spinner" && icon.running && icon.visible
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (width <= 0 || height <= 0)
            return
        ctx.scale(width, height)
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = 1.6 / Math.max(width, height)
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (icon.kind) {
        case "shield":
            ctx.moveTo(0.5, 0.1)
            ctx.lineTo(0.84, 0.23)
            ctx.lineTo(0.84, 0.48)
            ctx.quadraticCurveTo(0.82, 0.76, 0.5, 0.92)
            ctx.quadraticCurveTo(0.18, 0.76, 0.16, 0.48)
            ctx.lineTo(0.16, 0.23)
            ctx.closePath()
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(0.35, 0.5)
            ctx.lineTo(0.46, 0.61)
            ctx.lineTo(0.66, 0.4)
            ctx.stroke()
            break
        case "close":
            ctx.moveTo(0.26, 0.26)
            ctx.lineTo(0.74, 0.74)
            ctx.moveTo(0.74, 0.26)
            ctx.lineTo(0.26, 0.74)
            ctx.stroke()
            break
        case "camera":
            ctx.moveTo(0.14, 0.34)
            ctx.lineTo(0.32, 0.34)
            ctx.lineTo(0.39, 0.22)
            ctx.lineTo(0.61, 0.22)
            ctx.lineTo(0.68, 0.34)
            ctx.lineTo(0.86, 0.34)
            ctx.lineTo(0.86, 0.78)
            ctx.lineTo(0.14, 0.78)
            ctx.closePath()
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(0.5, 0.55, 0.14, 0, 2 * Math.PI)
            ctx.stroke()
            break
        case "edit":
            ctx.moveTo(0.2, 0.8)
            ctx.lineTo(0.24, 0.62)
            ctx.lineTo(0.64, 0.22)
            ctx.lineTo(0.78, 0.36)
            ctx.lineTo(0.38, 0.76)
            ctx.closePath()
            ctx.stroke()
            break
        case "spinner":
            ctx.arc(0.5, 0.5, 0.38, 0, 1.5 * Math.PI)
            ctx.stroke()
            break
        }
    }
}
