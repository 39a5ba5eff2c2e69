import QtQuick
import Vandrel

// An agent's answer in a room bubble: its text as markdown-lite, in the bubble's text style,
// as wide as its longest line up to `maxWidth`. Links take the room's muted blue without an
// underline and react only when `interactiveLinks`; `acceptsLink` (a function of the url)
// decides which of them are links at all. A tap is only reported: the room checks the message
// again before anything opens. Quick-prompt bullets stay plain text here. Its headings,
// paragraphs and table cells read out on their own.
Item {
    id: root

    property string text
    property real maxWidth: 400
    property real lineHeight: 1.55
    property bool linkifyBareUrls: true
    property bool interactiveLinks: true
    property var acceptsLink: null

    signal linkTapped(string url, string kind)

    // As wide as its widest line up to `maxWidth`: the blocks report the width their text needs
    // unwrapped, whatever width they are laid out at meanwhile, so the one view measures itself
    // and the text is laid out once.
    implicitWidth: Math.min(root.maxWidth, Math.max(1, view.naturalWidth))
    implicitHeight: view.implicitHeight

    MarkdownLite {
        id: view

        objectName: "room-markdown-view"
        width: root.width
        text: root.text
        fontSize: 14
        lineHeight: root.lineHeight
        textColor: "#333333"
        hasLinkStyle: true
        linkColor: "#576b95"
        linkUnderline: false
        linkifyBareUrls: root.linkifyBareUrls
        interactiveLinks: root.interactiveLinks
        wrapLinkCells: true
        linkFilter: root.acceptsLink
        routesLinkTaps: true
        offersQuickPrompts: false
        onLinkTapped: (url, kind) => root.linkTapped(url, kind)
    }
}
