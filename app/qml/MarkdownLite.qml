import QtQuick
import Vandrel

// The one view of markdown-lite text: assistant answers and agent messages in rooms. A column
// of headings, paragraphs, bullets, code blocks and tables, with bold text, code spans and
// links inside them. Links underline under the pointer, darken while pressed and react to a
// tap; a host that takes the taps (routesLinkTaps) gets linkTapped and decides what opens,
// otherwise http and https links open in the default browser. Bullets under a "你可以这样问我"
// line offer their text as a question when the host gives offersQuickPrompts.
//
// Give it a width; naturalWidth is what the content needs without wrapping.
Column {
    id: root

    property string text
    // The design's size of body text (the text scale is applied here) and its line height as
    // a factor of the size (0: the face's own).
    property real fontSize: 14
    property real lineHeight: 0
    property color textColor: "#202020"
    // The host's link style; without it links take the accent colour and an underline.
    property bool hasLinkStyle: false
    property color linkColor: "#576b95"
    property bool linkUnderline: false
    property bool linkifyBareUrls: false
    property bool interactiveLinks: true
    property bool wrapLinkCells: false
    // A function (url, kind) giving false for a link that must not react.
    property var linkFilter: null
    property bool routesLinkTaps: false
    property bool offersQuickPrompts: false
    property bool quickPromptsEnabled: true
    // Whether each block's text and each of its links is a Tab stop (a view the keyboard reads
    // on its own, as the assistant's answers); a room's rows keep their own keyboard.
    property bool keyboardStops: false
    // The most of the text laid out (0: no bound); `cut` when the view shows less than all of it.
    property int maxLines: 0
    property int maxChars: 0
    readonly property bool cut: blocks.cut
    readonly property MarkdownLiteModel document: blocks

    signal linkTapped(string url, string kind)
    signal quickPromptPressed(string prompt)

    // The widest block, kept as blocks come and change: a block that widens past it raises it
    // at once, and only a block that was the widest and narrows (or goes) has it found again.
    // (Asking every block at each change costs the square of their number.)
    property real naturalWidth: 0

    function remeasure() {
        let widest = 0
        for (let i = 0; i < repeater.count; ++i) {
            const block = repeater.itemAt(i) as MarkdownLiteBlock
            if (block)
                widest = Math.max(widest, block.naturalWidth)
        }
        root.naturalWidth = Math.ceil(widest)
    }

    function blockWidthChanged(before: real, width: real) {
        if (width > root.naturalWidth)
            root.naturalWidth = Math.ceil(width)
        else if (width < before && Math.ceil(before) >= root.naturalWidth)
            root.remeasure()
    }

    MarkdownLiteModel {
        id: blocks

        text: root.text
        maxLines: root.maxLines
        maxChars: root.maxChars
        fontSize: root.fontSize
        textScale: Theme.fontScale
        lineHeight: root.lineHeight
        textColor: root.textColor
        customLinkStyle: root.hasLinkStyle
        linkColor: root.linkColor
        linkUnderline: root.linkUnderline
        linkifyBareUrls: root.linkifyBareUrls
        interactiveLinks: root.interactiveLinks
        wrapLinkCells: root.wrapLinkCells
        linkFilter: root.linkFilter
        handlesLinkTaps: root.routesLinkTaps
        onLinkActivated: (url, kind) => root.linkTapped(url, kind)
    }

    // The text menu of all the blocks.
    readonly property SelectableTextMenu textMenu: textMenu

    SelectableTextMenu {
        id: textMenu
    }

    Repeater {
        id: repeater

        model: blocks
        onItemRemoved: (index, item) => {
            const block = item as MarkdownLiteBlock
            if (block && Math.ceil(block.reportedWidth) >= root.naturalWidth)
                root.remeasure()
        }

        MarkdownLiteBlock {
            id: blockView

            readonly property MarkdownLite owner: blockView.parent as MarkdownLite

            width: blockView.owner ? blockView.owner.width : 0
            document: blockView.owner ? blockView.owner.document : null
            offersQuickPrompts: blockView.owner !== null && blockView.owner.offersQuickPrompts
            keyboardStops: blockView.owner !== null && blockView.owner.keyboardStops
            quickPromptsEnabled: blockView.owner !== null && blockView.owner.quickPromptsEnabled
            onQuickPromptPressed: prompt => {
                if (blockView.owner)
                    blockView.owner.quickPromptPressed(prompt)
            }
            onTextMenuRequested: (edit, x, y) => {
                if (blockView.owner)
                    blockView.owner.textMenu.openFor(edit, x, y)
            }
            onNaturalWidthChanged: {
                const before = blockView.reportedWidth
                blockView.reportedWidth = blockView.naturalWidth
                if (blockView.owner)
                    blockView.owner.blockWidthChanged(before, blockView.naturalWidth)
            }
            Component.onCompleted: {
                blockView.reportedWidth = blockView.naturalWidth
                if (blockView.owner)
                    blockView.owner.blockWidthChanged(0, blockView.naturalWidth)
            }
        }
    }
}
