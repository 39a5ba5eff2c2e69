import QtQuick
import Vandrel

// A plain room message's text: its @-mentions in the accent colour, its bare links in link blue,
// underlined under the pointer and darker while pressed; a tap on a link asks to open it.
Text {
    id: root

    // roomInlineRunsValue of the message: plain text, mentions and links in order.
    property var runs: []
    property bool interactiveLinks: true
    property int hoveredLink: -1
    property int pressedLink: -1

    // A link run ({text, start, end, url}) was tapped.
    signal linkTapped(var link)

    text: RoomInlineTextFormat.html(root.runs, root.hoveredLink, root.pressedLink, root.interactiveLinks)
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    color: "#333333"
    font.pixelSize: 14 * Theme.fontScale
    Accessible.role: Accessible.StaticText
    Accessible.name: root.plainText

    readonly property string plainText: {
        let whole = ""
        for (const run of root.runs)
            whole += run.text
        return whole
    }

    // Links that are no longer in the text take their hover and press with them.
    onRunsChanged: {
        root.hoveredLink = -1
        root.pressedLink = -1
    }

    onLinkHovered: link => root.hoveredLink = link === "" ? -1 : Number(link)

    HoverHandler {
        enabled: root.interactiveLinks
        cursorShape: root.hoveredLink >= 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    // Watches only: the text is a part of its bubble, whose own handling of a press (the
    // message menu, the band) must still see it.
    TapHandler {
        enabled: root.interactiveLinks
        gesturePolicy: TapHandler.DragThreshold
        onPressedChanged: {
            const anchor = pressed ? root.linkAt(point.position.x, point.position.y) : ""
            root.pressedLink = anchor === "" ? -1 : Number(anchor)
        }
        onCanceled: root.pressedLink = -1
        onTapped: (eventPoint, button) => {
            const anchor = root.linkAt(eventPoint.position.x, eventPoint.position.y)
            if (anchor === "")
                return
            const link = RoomInlineTextFormat.link(root.runs, anchor)
            if (link.url !== undefined)
                root.linkTapped(link)
        }
    }
}
