import QtQuick
import Vandrel

// A small line icon drawn in one colour, so views need no icon files: "signOut",
// "domainDisabled", "error", "inventory", "storefront", "chevronRight", "person", "phone",
// "lock", "mail", "eye", "eyeOff", "spinner" (an open arc that turns while `running`), and the
// desktop shell's "sidebarPanel", "newChat", "analysis", "document", "clock" and "chat". Drawn on
// a unit square scaled to the item.
Canvas {
    id: root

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
        running: root.kind === "spinner" && root.running && root.visible
    }

    function line(ctx, points) {
        ctx.beginPath()
        ctx.moveTo(points[0], points[1])
        for (let i = 2; i < points.length; i += 2)
            ctx.lineTo(points[i], points[i + 1])
        ctx.stroke()
    }

    function rect(ctx, x, y, w, h) {
        ctx.beginPath()
        ctx.rect(x, y, w, h)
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
        ctx.lineWidth = Math.max(1.6, side / 18) / side
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        switch (root.kind) {
        case "signOut":
            line(ctx, [0.52, 0.16, 0.2, 0.16, 0.2, 0.84, 0.52, 0.84])
            line(ctx, [0.4, 0.5, 0.86, 0.5])
            line(ctx, [0.7, 0.34, 0.86, 0.5, 0.7, 0.66])
            break
        case "domainDisabled":
            line(ctx, [0.22, 0.86, 0.22, 0.22, 0.56, 0.22, 0.56, 0.86])
            line(ctx, [0.56, 0.42, 0.8, 0.42, 0.8, 0.86])
            line(ctx, [0.12, 0.86, 0.88, 0.86])
            dot(ctx, 0.33, 0.36, 0.035)
            dot(ctx, 0.45, 0.36, 0.035)
            dot(ctx, 0.33, 0.52, 0.035)
            dot(ctx, 0.45, 0.52, 0.035)
            dot(ctx, 0.68, 0.56, 0.035)
            line(ctx, [0.1, 0.1, 0.9, 0.9])
            break
        case "error":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.38, 0, 2 * Math.PI)
            ctx.stroke()
            line(ctx, [0.5, 0.3, 0.5, 0.54])
            dot(ctx, 0.5, 0.69, 0.05)
            break
        case "inventory":
            rect(ctx, 0.14, 0.2, 0.72, 0.18)
            line(ctx, [0.2, 0.38, 0.2, 0.82, 0.8, 0.82, 0.8, 0.38])
            line(ctx, [0.41, 0.54, 0.59, 0.54])
            break
        case "storefront":
            line(ctx, [0.2, 0.16, 0.8, 0.16, 0.88, 0.38, 0.12, 0.38, 0.2, 0.16])
            line(ctx, [0.4, 0.16, 0.36, 0.38])
            line(ctx, [0.6, 0.16, 0.64, 0.38])
            line(ctx, [0.2, 0.38, 0.2, 0.84, 0.8, 0.84, 0.8, 0.38])
            line(ctx, [0.42, 0.84, 0.42, 0.6, 0.58, 0.6, 0.58, 0.84])
            break
        case "chevronRight":
            line(ctx, [0.38, 0.2, 0.66, 0.5, 0.38, 0.8])
            break
        case "person":
            ctx.beginPath()
            ctx.arc(0.5, 0.34, 0.16, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(0.5, 0.92, 0.34, Math.PI * 1.15, Math.PI * 1.85)
            ctx.stroke()
            break
        case "phone":
            rect(ctx, 0.3, 0.12, 0.4, 0.76)
            line(ctx, [0.44, 0.76, 0.56, 0.76])
            break
        case "lock":
            rect(ctx, 0.22, 0.44, 0.56, 0.42)
            line(ctx, [0.34, 0.44, 0.34, 0.32, 0.4, 0.2, 0.5, 0.17, 0.6, 0.2, 0.66, 0.32, 0.66, 0.44])
            break
        case "mail":
            rect(ctx, 0.14, 0.24, 0.72, 0.52)
            line(ctx, [0.14, 0.26, 0.5, 0.54, 0.86, 0.26])
            break
        case "eye":
        case "eyeOff":
            line(ctx, [0.1, 0.5, 0.3, 0.3, 0.5, 0.24, 0.7, 0.3, 0.9, 0.5, 0.7, 0.7, 0.5, 0.76, 0.3, 0.7, 0.1, 0.5])
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.12, 0, 2 * Math.PI)
            ctx.stroke()
            if (root.kind === "eyeOff")
                line(ctx, [0.16, 0.16, 0.84, 0.84])
            break
        case "spinner":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.38, 0, 1.5 * Math.PI)
            ctx.stroke()
            break
        case "sidebarPanel":
            // A 20-unit drawing: the panel from (1.75, 2.5) to (18.25, 17.5) with corners of
            // 3.25, and its divider at x 7.1; strokes 1.5 units wide.
            ctx.lineWidth = 1.5 / 20
            roundedRect(ctx, 1.75 / 20, 2.5 / 20, 16.5 / 20, 15 / 20, 3.25 / 20)
            line(ctx, [7.1 / 20, 3.35 / 20, 7.1 / 20, 16.65 / 20])
            break
        case "newChat":
            roundedRect(ctx, 0.14, 0.18, 0.62, 0.66, 0.12)
            line(ctx, [0.46, 0.56, 0.5, 0.44, 0.84, 0.1, 0.92, 0.18, 0.58, 0.52, 0.46, 0.56])
            break
        case "analysis":
            line(ctx, [0.14, 0.14, 0.14, 0.86, 0.86, 0.86])
            line(ctx, [0.32, 0.7, 0.32, 0.52])
            line(ctx, [0.5, 0.7, 0.5, 0.34])
            line(ctx, [0.68, 0.7, 0.68, 0.44])
            break
        case "document":
            line(ctx, [0.56, 0.1, 0.22, 0.1, 0.22, 0.9, 0.78, 0.9, 0.78, 0.32, 0.56, 0.1, 0.56, 0.32, 0.78, 0.32])
            line(ctx, [0.34, 0.54, 0.66, 0.54])
            line(ctx, [0.34, 0.7, 0.66, 0.7])
            break
        case "clock":
            ctx.beginPath()
            ctx.arc(0.5, 0.5, 0.38, 0, 2 * Math.PI)
            ctx.stroke()
            line(ctx, [0.5, 0.28, 0.5, 0.5, 0.66, 0.6])
            break
        case "chat":
            roundedRect(ctx, 0.12, 0.16, 0.76, 0.56, 0.14)
            line(ctx, [0.3, 0.72, 0.26, 0.88, 0.46, 0.72])
            break
        }
    }
}
