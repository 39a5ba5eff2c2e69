import QtQuick
import Vandrel

// One block of a MarkdownLite view with the gap above it: the text view of a heading, paragraph
// or bullet, made with the block; the code or table view of those kinds, loaded. (Most blocks
// are text: a loader and its component for each of them cost a long answer as much as its text.)
Item {
    id: block

    required property int index
    required property string kind
    required property int gapBefore
    required property real blockFontSize
    required property int blockWeight
    required property color blockColor
    required property bool quickPrompt
    required property string promptText
    required property string plainText
    required property string codeText
    required property int tableRowCount
    // The block's rich text, and a count that moves when a hover or press restyles it.
    required property string html
    // A piece after the first of a long block: a bullet's shows no marker of its own.
    required property bool continued
    required property int htmlRevision
    property MarkdownLiteModel document
    property bool offersQuickPrompts: false
    property bool quickPromptsEnabled: true
    // The text and its links are Tab stops.
    property bool keyboardStops: false
    // The natural width last told to the view that holds the block.
    property real reportedWidth: 0
    readonly property bool textKind: block.kind !== "code" && block.kind !== "table"
    readonly property real naturalWidth: {
        if (block.textKind)
            return textView.naturalWidth
        const code = loader.item as MarkdownLiteCodeBlock
        if (code)
            return code.naturalWidth
        const table = loader.item as MarkdownLiteTable
        return table ? table.naturalWidth : 0
    }

    signal quickPromptPressed(string prompt)
    signal textMenuRequested(TextEdit edit, real x, real y)
    // The block's text or one of its links took the keyboard.
    signal keyboardFocused(Item item)

    height: block.gapBefore + (block.textKind ? textView.implicitHeight : loader.height)

    MarkdownLiteTextBlock {
        id: textView

        y: block.gapBefore
        width: block.width
        visible: block.textKind
        document: block.document
        blockIndex: block.index
        bullet: block.kind === "bullet"
        continued: block.continued
        heading: block.kind === "heading"
        blockFontSize: block.blockFontSize
        blockWeight: block.blockWeight
        blockColor: block.blockColor
        plainText: block.textKind ? block.plainText : ""
        html: block.textKind ? block.html : ""
        promptText: block.promptText
        showsPrompt: block.quickPrompt && block.offersQuickPrompts
        promptEnabled: block.quickPromptsEnabled
        keyboardStops: block.keyboardStops
        onPromptActivated: prompt => block.quickPromptPressed(prompt)
        onTextMenuRequested: (edit, x, y) => block.textMenuRequested(edit, x, y)
        onKeyboardFocused: item => block.keyboardFocused(item)
    }

    Loader {
        id: loader

        y: block.gapBefore
        width: block.width
        active: !block.textKind
        sourceComponent: block.kind === "code" ? codeKind : tableKind
    }

    Component {
        id: codeKind

        MarkdownLiteCodeBlock {
            id: codeView

            readonly property MarkdownLiteBlock owner: codeView.parent ? codeView.parent.parent as MarkdownLiteBlock : null

            codeText: codeView.owner ? codeView.owner.codeText : ""
            blockFontSize: codeView.owner ? codeView.owner.blockFontSize : 14
            blockColor: codeView.owner ? codeView.owner.blockColor : "#202020"
        }
    }

    Component {
        id: tableKind

        MarkdownLiteTable {
            id: tableView

            readonly property MarkdownLiteBlock owner: tableView.parent ? tableView.parent.parent as MarkdownLiteBlock : null

            document: tableView.owner ? tableView.owner.document : null
            blockIndex: tableView.owner ? tableView.owner.index : -1
            rowCount: tableView.owner ? tableView.owner.tableRowCount : 0
            revision: tableView.owner ? tableView.owner.htmlRevision : 0
            blockFontSize: tableView.owner ? tableView.owner.blockFontSize : 14
            blockColor: tableView.owner ? tableView.owner.blockColor : "#202020"
        }
    }
}
