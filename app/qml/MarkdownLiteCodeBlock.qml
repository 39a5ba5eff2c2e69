import QtQuick
import Vandrel

// A fenced code block of a MarkdownLite view: monospaced text on a full-width light box that
// scrolls sideways instead of wrapping.
Rectangle {
    id: code

    property string codeText
    property real blockFontSize: 14
    property color blockColor: "#202020"
    readonly property real naturalWidth: body.implicitWidth + 20

    implicitHeight: scroller.height + 20
    radius: 8
    color: "#edeae5"
    Accessible.role: Accessible.StaticText
    Accessible.name: code.codeText

    Flickable {
        id: scroller

        x: 10
        y: 10
        width: code.width - 20
        height: body.implicitHeight
        contentWidth: body.implicitWidth
        contentHeight: body.implicitHeight
        // Only a body wider than the box can stand outside it: most code fits and then needs no
        // clip node of its own.
        clip: scroller.interactive
        interactive: scroller.contentWidth > scroller.width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        Text {
            id: body

            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            text: code.codeText
            font: Theme.monoAt((code.blockFontSize - 1) * Theme.fontScale)
            color: code.blockColor
        }
    }
}
