import QtQuick
import Vandrel

// One block of a MarkdownLite view with the gap above it: the text, code or table view of its
// kind, loaded for the block's row of the view's model.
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
    // The natural width last told to the view that holds the block.
    property real reportedWidth: 0
    readonly property real naturalWidth: {
        const text = loader.item as MarkdownLiteTextBlock
        if (text)
            return text.naturalWidth
        const code = loader.item as MarkdownLiteCodeBlock
        if (code)
            return code.naturalWidth
        const table = loader.item as MarkdownLiteTable
        return table ? table.naturalWidth : 0
    }

    signal quickPromptPressed(string prompt)

    height: block.gapBefore + loader.height

    Loader {
        id: loader

        y: block.gapBefore
        width: block.width
        sourceComponent: block.kind === "code" ? codeKind : block.kind === "table" ? tableKind : textKind
    }

    Component {
        id: textKind

        MarkdownLiteTextBlock {
            id: textView

            readonly property MarkdownLiteBlock owner: textView.parent ? textView.parent.parent as MarkdownLiteBlock : null

            document: textView.owner ? textView.owner.document : null
            blockIndex: textView.owner ? textView.owner.index : -1
            bullet: textView.owner !== null && textView.owner.kind === "bullet"
            continued: textView.owner !== null && textView.owner.continued
            heading: textView.owner !== null && textView.owner.kind === "heading"
            blockFontSize: textView.owner ? textView.owner.blockFontSize : 14
            blockWeight: textView.owner ? textView.owner.blockWeight : Font.Normal
            blockColor: textView.owner ? textView.owner.blockColor : "#202020"
            plainText: textView.owner ? textView.owner.plainText : ""
            html: textView.owner ? textView.owner.html : ""
            promptText: textView.owner ? textView.owner.promptText : ""
            showsPrompt: textView.owner !== null && textView.owner.quickPrompt && textView.owner.offersQuickPrompts
            promptEnabled: textView.owner !== null && textView.owner.quickPromptsEnabled
            onPromptActivated: prompt => {
                if (textView.owner)
                    textView.owner.quickPromptPressed(prompt)
            }
        }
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
