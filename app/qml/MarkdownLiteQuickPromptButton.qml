import QtQuick

// The 24 px button after a quick-prompt bullet: an arrow pointing up and right that sends the
// bullet's text as a question. Greyed and inert while the conversation cannot take one. It is
// named after the bullet as it reads (`shownText`, without its "**" and other markers); what it
// sends is the bullet's text as written.
Rectangle {
    id: button

    property string prompt
    property string shownText: button.prompt

    signal activated

    width: 24
    height: 24
    radius: 8
    color: pointer.containsMouse && button.enabled ? "#0a000000" : "transparent"
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: "发送问题：" + button.shownText
    Accessible.onPressAction: button.press()
    Keys.onReturnPressed: button.press()
    Keys.onEnterPressed: button.press()
    Keys.onSpacePressed: button.press()

    function press() {
        if (button.enabled)
            button.activated()
    }

    Canvas {
        id: arrow

        readonly property color ink: button.enabled ? "#666666" : "#9a9a9a"

        anchors.centerIn: parent
        width: 16
        height: 16
        antialiasing: true
        onInkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = arrow.ink
            ctx.lineWidth = 1.6
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.beginPath()
            ctx.moveTo(4, 12)
            ctx.lineTo(12, 4)
            ctx.moveTo(5.5, 4)
            ctx.lineTo(12, 4)
            ctx.lineTo(12, 10.5)
            ctx.stroke()
        }
    }

    FocusRing {
        radius: button.radius
        shown: button.activeFocus
    }

    MouseArea {
        id: pointer

        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.press()
    }
}
