import QtQuick
import Vandrel

// One piece of a room message's text (RoomInlineText): its runs as rich text, with the pointer
// feedback of the links it holds. `hoveredLink` and `pressedLink` count the links of the whole
// text; this piece draws them only when they are its own, so a change elsewhere leaves its
// text, and its layout, as they are. It is read-only but can be selected with the pointer and
// copied with Ctrl+C (a secondary click stays the message's own menu, whose "复制" copies the
// whole message).
TextEdit {
    id: piece

    property var runs: []
    property int firstLink: 0
    property int linkCount: 0
    property bool interactiveLinks: true
    property int linePixels: 0
    property real pixelSize: 14
    property int hoveredLink: -1
    property int pressedLink: -1
    readonly property int ownHovered: piece.holds(piece.hoveredLink) ? piece.hoveredLink : -1
    readonly property int ownPressed: piece.holds(piece.pressedLink) ? piece.pressedLink : -1
    // The rich text as built; a TextEdit's own `text` reads back the document's rewritten form.
    readonly property string html: RoomInlineTextFormat.html(piece.runs, piece.ownHovered, piece.ownPressed,
                                                             piece.interactiveLinks, piece.linePixels)

    signal hoverTo(int link)
    signal hoverLeft()
    signal pressTo(int link)
    // A link run ({text, start, end, url}) was tapped.
    signal linkTapped(var link)

    function holds(link: int): bool {
        return link >= piece.firstLink && link < piece.firstLink + piece.linkCount
    }

    objectName: "room-message-text-piece"
    text: piece.html
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    readOnly: true
    selectByMouse: true
    activeFocusOnPress: true
    selectionColor: Theme.selection
    selectedTextColor: "#333333"
    color: "#333333"
    font.pixelSize: piece.pixelSize
    Accessible.ignored: true

    onLinkHovered: link => {
        if (link === "")
            piece.hoverLeft()
        else
            piece.hoverTo(Number(link))
    }

    HoverHandler {
        cursorShape: piece.ownHovered >= 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }

    // Watches only: the text is a part of its bubble, whose own handling of a press (the
    // message menu, the band) must still see it.
    TapHandler {
        enabled: piece.interactiveLinks
        gesturePolicy: TapHandler.DragThreshold
        onPressedChanged: {
            const anchor = pressed ? piece.linkAt(point.position.x, point.position.y) : ""
            piece.pressTo(anchor === "" ? -1 : Number(anchor))
        }
        onCanceled: piece.pressTo(-1)
        onTapped: (eventPoint, button) => {
            const anchor = piece.linkAt(eventPoint.position.x, eventPoint.position.y)
            if (anchor === "")
                return
            const link = RoomInlineTextFormat.link(piece.runs, anchor)
            if (link.url !== undefined)
                piece.linkTapped(link)
        }
    }
}
