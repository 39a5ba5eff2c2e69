import QtQuick
import Vandrel

// A plain room message's text: its @-mentions in the accent colour, its bare links in link blue,
// underlined under the pointer and darker while pressed; a tap on a link asks to open it. The
// text stands in pieces (roomInlineRunsValue), so the pointer over a link lays out again only the
// piece that holds it. White space stands as written; lines stand `lineHeight` times the type
// size apart, whatever the face's own spacing.
Item {
    id: root

    // roomInlineRunsValue of the part of the message the row shows.
    property var pieces: []
    property bool interactiveLinks: true
    // The widest the text may stand: each piece wraps there, whatever width the text is given
    // meanwhile, so no piece is ever laid out at a passing narrow width.
    property real maxWidth: 400
    property real lineHeight: 1.55
    property int hoveredLink: -1
    property int pressedLink: -1
    readonly property real pixelSize: 14 * Theme.fontScale
    readonly property int linePixels: Math.round(root.lineHeight * root.pixelSize)

    // A link run ({text, start, end, url}) was tapped.
    signal linkTapped(var link)

    implicitWidth: {
        let widest = 0
        for (let i = 0; i < repeater.count; ++i) {
            const piece = repeater.itemAt(i) as RoomInlineTextPiece
            if (piece)
                widest = Math.max(widest, piece.implicitWidth)
        }
        return Math.ceil(widest)
    }
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: root.plainText

    readonly property string plainText: {
        let whole = ""
        for (const piece of root.pieces) {
            if (whole !== "")
                whole += "\n"
            for (const run of piece.runs)
                whole += run.text
        }
        return whole
    }

    // Links that are no longer in the text take their hover and press with them.
    onPiecesChanged: {
        root.hoveredLink = -1
        root.pressedLink = -1
    }

    Column {
        id: column

        width: root.width

        Repeater {
            id: repeater

            model: root.pieces

            RoomInlineTextPiece {
                id: piece

                required property var modelData
                readonly property RoomInlineText owner: piece.parent ? piece.parent.parent as RoomInlineText : null

                // As wide as its own lines up to the text's width: its natural width then never
                // follows the width it is given.
                width: Math.min(piece.implicitWidth, piece.owner ? piece.owner.maxWidth : 0)
                runs: piece.modelData.runs
                firstLink: piece.modelData.firstLink
                linkCount: piece.modelData.linkCount
                interactiveLinks: piece.owner !== null && piece.owner.interactiveLinks
                linePixels: piece.owner ? piece.owner.linePixels : 0
                pixelSize: piece.owner ? piece.owner.pixelSize : 14
                hoveredLink: piece.owner ? piece.owner.hoveredLink : -1
                pressedLink: piece.owner ? piece.owner.pressedLink : -1
                onHoverTo: link => {
                    if (piece.owner)
                        piece.owner.hoveredLink = link
                }
                onHoverLeft: {
                    if (piece.owner && piece.holds(piece.owner.hoveredLink))
                        piece.owner.hoveredLink = -1
                }
                onPressTo: link => {
                    if (piece.owner)
                        piece.owner.pressedLink = link
                }
                onLinkTapped: link => {
                    if (piece.owner)
                        piece.owner.linkTapped(link)
                }
            }
        }
    }
}
