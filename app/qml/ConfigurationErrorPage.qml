import QtQuick
import Vandrel

// What a build with an unusable provider configuration shows for the life of the process:
// nothing here can be pressed, the application cannot go further.
Rectangle {
    id: page

    // The configuration error's message.
    property string message

    objectName: "configuration-error-page"
    color: Theme.pageBackground

    Column {
        id: column

        objectName: "configuration-error-content"
        anchors.centerIn: parent
        width: Math.min(Theme.statusPageMaxWidth, page.width)
        padding: Theme.spacingXl
        spacing: 0

        // A gear drawn in the line style of the other icons.
        Canvas {
            id: gear

            objectName: "configuration-error-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.statusIcon
            height: Theme.statusIcon
            antialiasing: true

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const side = Math.min(width, height)
                ctx.scale(side, side)
                ctx.strokeStyle = Theme.error
                ctx.lineWidth = 2.4 / side
                ctx.lineJoin = "round"
                const teeth = 8
                const outer = 0.44
                const inner = 0.33
                ctx.beginPath()
                for (let i = 0; i < teeth; ++i) {
                    const at = i * 2 * Math.PI / teeth
                    const half = Math.PI / teeth
                    const points = [[at - half, inner], [at - half * 0.55, outer], [at + half * 0.55, outer],
                                    [at + half, inner]]
                    for (let p = 0; p < points.length; ++p) {
                        const x = 0.5 + points[p][1] * Math.cos(points[p][0])
                        const y = 0.5 + points[p][1] * Math.sin(points[p][0])
                        if (i === 0 && p === 0)
                            ctx.moveTo(x, y)
                        else
                            ctx.lineTo(x, y)
                    }
                }
                ctx.closePath()
                ctx.stroke()
                ctx.beginPath()
                ctx.arc(0.5, 0.5, 0.13, 0, 2 * Math.PI)
                ctx.stroke()
            }
        }

        Item {
            width: 1
            height: Theme.spacingL
        }

        Text {
            objectName: "configuration-error-title"
            width: column.width - 2 * column.padding
            horizontalAlignment: Text.AlignHCenter
            text: "应用配置错误"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 22 * Theme.fontScale
            font.weight: Font.ExtraBold
            wrapMode: Text.Wrap
        }

        Item {
            width: 1
            height: Theme.spacingS
        }

        Text {
            objectName: "configuration-error-message"
            width: column.width - 2 * column.padding
            horizontalAlignment: Text.AlignHCenter
            text: page.message
            textFormat: Text.PlainText
            color: Theme.hintText
            font.pixelSize: 14 * Theme.fontScale
            lineHeight: 1.5
            wrapMode: Text.Wrap
        }
    }
}
