import QtQuick
import Vandrel

// One row of a conversation's list: a question as a bubble on the right, or a part of an answer
// on the left. An answer comes as its head (the demo panel and the result notice), one row per
// block of its text (completed, or as it streams) and its tail (the cut line and the cards, the
// spinner or the failure card), so the list makes only the blocks on screen. What it shows
// comes from the row's roles; how it looks from the list it is put in.
Item {
    id: row

    required property int index
    required property string messageId
    required property string rowKey
    required property string form
    required property string accessibleLabel
    required property string text
    required property bool showText
    required property string bubbleKey
    required property string failureKey
    required property string resultKey
    required property bool showDemo
    required property string demoSources
    required property string demoLabel
    required property bool showNotice
    required property bool noticeSearchOff
    required property string noticeText
    required property bool noticeTextGap
    required property bool cardsLeadGap
    required property var cards
    required property bool retryOffered
    required property string streamedText
    required property string unshownFilesText
    // "message" (a question), "head", "block" or "tail".
    required property string part
    required property string placeKey
    required property MarkdownLiteModel document
    required property int blockIndex
    required property bool cut
    required property bool hasBlocks
    required property bool offersQuickPrompts
    // The block's, for a block row.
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
    required property string html
    required property bool continued
    required property int htmlRevision

    readonly property AssistantMessageList list: ListView.view as AssistantMessageList
    readonly property bool firstOfMessage: row.part === "message" || row.part === "head"
    readonly property real topGap: row.firstOfMessage && row.index > 0 && row.list ? row.list.messageSpacing : 0
    readonly property bool question: row.form === "question"
    readonly property bool isBlock: row.part === "block"
    readonly property Item partItem: parts.item as Item

    objectName: row.firstOfMessage ? row.rowKey : ""
    width: row.list ? row.list.rowWidth : 0
    height: row.topGap + (row.isBlock ? block.height : (row.partItem ? row.partItem.height : 0))

    Accessible.role: row.question ? Accessible.Paragraph
                                  : (row.form === "completed" ? Accessible.Paragraph : Accessible.AlertMessage)
    Accessible.name: row.accessibleLabel
    Accessible.ignored: !row.firstOfMessage

    // Tab goes through the rows in the order of the items, and the list adds the rows it makes
    // after the ones it has: a row made above the others (the reader scrolled up) moves before
    // them, so the keyboard goes down the conversation in reading order.
    Component.onCompleted: {
        const rows = row.list ? row.list.model as AssistantConversationRows : null
        if (rows)
            rows.placeInReadingOrder(row)
    }

    // Most rows are blocks: the block is made with the row, the other parts are loaded.
    MarkdownLiteBlock {
        id: block

        objectName: row.isBlock ? "assistant-answer-block" : ""
        visible: row.isBlock
        y: row.topGap
        width: row.width
        index: row.isBlock ? row.blockIndex : -1
        kind: row.isBlock ? row.kind : "paragraph"
        gapBefore: row.isBlock ? row.gapBefore : 0
        blockFontSize: row.blockFontSize
        blockWeight: row.blockWeight
        blockColor: row.blockColor
        quickPrompt: row.quickPrompt
        promptText: row.promptText
        plainText: row.isBlock ? row.plainText : ""
        codeText: row.codeText
        tableRowCount: row.tableRowCount
        html: row.isBlock ? row.html : ""
        continued: row.continued
        htmlRevision: row.htmlRevision
        document: row.isBlock ? row.document : null
        offersQuickPrompts: row.offersQuickPrompts
        keyboardStops: true
        quickPromptsEnabled: row.list && row.list.viewState ? !row.list.viewState.sendingDisabled : false
        onQuickPromptPressed: prompt => {
            if (row.list && row.list.viewState)
                row.list.viewState.sendQuickPrompt(prompt)
        }
        onTextMenuRequested: (edit, x, y) => {
            if (row.list && row.list.textMenu)
                row.list.textMenu.openFor(edit, x, y)
        }
        onKeyboardFocused: item => {
            if (!row.list)
                return
            // The list keeps its current row made wherever it scrolls: a block the wheel takes
            // out of view keeps the keyboard, and Tab goes on from it.
            row.list.currentIndex = row.index
            row.list.showWhole(item)
        }
    }

    Loader {
        id: parts

        y: row.topGap
        width: row.width
        active: !row.isBlock
        sourceComponent: row.question ? questionPart : (row.part === "head" ? headPart : tailPart)
    }

    // The parts other than blocks, loaded for their rows alone; each finds its row through the
    // loader that holds it.
    Component {
        id: questionPart

        AssistantQuestionBubble {
            id: bubble

            readonly property AssistantMessageRow owner: bubble.parent ? bubble.parent.parent as AssistantMessageRow : null
            readonly property AssistantMessageList ownerList: bubble.owner ? bubble.owner.list : null

            width: bubble.owner ? bubble.owner.width : 0
            text: bubble.owner ? bubble.owner.text : ""
            showText: bubble.owner !== null && bubble.owner.showText
            cards: bubble.owner ? bubble.owner.cards : []
            bubbleKey: bubble.owner ? bubble.owner.bubbleKey : ""
            gradientFill: bubble.ownerList ? bubble.ownerList.gradientBubble : true
            fillColor: bubble.ownerList ? bubble.ownerList.userBubbleColor : "#FFF1F1F2"
            radius: bubble.ownerList ? bubble.ownerList.bubbleRadius : 12
            tailRadius: bubble.ownerList ? bubble.ownerList.userBubbleTailRadius : 12
            maxWidth: bubble.ownerList ? bubble.ownerList.bubbleMaxWidth : bubble.width
            cardDelegate: bubble.ownerList ? bubble.ownerList.artifactCardDelegate : null
        }
    }

    Component {
        id: headPart

        AssistantCompletedAnswer {
            id: head

            readonly property AssistantMessageRow owner: head.parent ? head.parent.parent as AssistantMessageRow : null
            readonly property bool completed: head.owner !== null && head.owner.form === "completed"

            part: "head"
            visible: head.completed
            height: head.visible ? head.implicitHeight : 0
            width: head.owner ? head.owner.width : 0
            resultKey: head.completed ? head.owner.resultKey : ""
            showDemo: head.completed && head.owner.showDemo
            demoSources: head.completed ? head.owner.demoSources : ""
            demoLabel: head.completed ? head.owner.demoLabel : ""
            showNotice: head.completed && head.owner.showNotice
            noticeSearchOff: head.completed && head.owner.noticeSearchOff
            noticeText: head.completed ? head.owner.noticeText : ""
            noticeTextGap: head.completed && head.owner.noticeTextGap && head.owner.hasBlocks
            showText: head.completed && head.owner.showText
        }
    }

    Component {
        id: tailPart

        Column {
            id: tail

            readonly property AssistantMessageRow owner: tail.parent ? tail.parent.parent as AssistantMessageRow : null
            readonly property AssistantMessageList ownerList: tail.owner ? tail.owner.list : null
            readonly property string form: tail.owner ? tail.owner.form : ""

            width: tail.owner ? tail.owner.width : 0

            // The gap under the text as it streams, and under what a stopped answer kept of it.
            Item {
                visible: tail.owner !== null && tail.owner.hasBlocks && (tail.form === "pending" || tail.form === "failed")
                width: 1
                height: 10
            }

            // The spinner and the failure card are made for the answers in those states alone:
            // most tails are of completed answers. Each finds its row through the loaders that
            // hold it, as the parts do.
            Loader {
                active: tail.form === "pending"
                visible: active
                width: tail.width

                sourceComponent: Item {
                    id: spinner

                    readonly property AssistantMessageRow owner: spinner.parent && spinner.parent.parent && spinner.parent.parent.parent
                                                                 ? spinner.parent.parent.parent.parent as AssistantMessageRow : null

                    height: 44

                    AssistantPendingAnswer {
                        anchors.verticalCenter: parent.verticalCenter
                        reducedMotion: spinner.owner && spinner.owner.list ? spinner.owner.list.reducedMotion : false
                    }
                }
            }

            Loader {
                active: tail.form === "failed"
                visible: active

                sourceComponent: AssistantFailedAnswer {
                    id: failure

                    readonly property AssistantMessageRow owner: failure.parent && failure.parent.parent && failure.parent.parent.parent
                                                                 ? failure.parent.parent.parent.parent as AssistantMessageRow : null

                    objectName: failure.owner ? failure.owner.failureKey : ""
                    width: Math.min(failure.owner ? failure.owner.width : 0, implicitWidth)
                    text: failure.owner ? failure.owner.text : ""
                    retryOffered: failure.owner !== null && failure.owner.retryOffered
                    onRetryRequested: {
                        if (failure.owner && failure.owner.list && failure.owner.list.viewState)
                            failure.owner.list.viewState.retry(failure.owner.messageId)
                    }
                }
            }

            AssistantCompletedAnswer {
                readonly property bool completed: tail.form === "completed"

                part: "tail"
                visible: completed
                width: tail.width
                document: tail.owner ? tail.owner.document : null
                cut: completed && tail.owner.hasBlocks && tail.owner.cut
                showDemo: completed && tail.owner.showDemo
                showNotice: completed && tail.owner.showNotice
                showText: completed && tail.owner.showText
                cardsLeadGap: completed && tail.owner.cardsLeadGap
                cards: completed ? tail.owner.cards : []
                unshownFilesText: completed ? tail.owner.unshownFilesText : ""
                cardDelegate: tail.ownerList && completed ? (tail.owner.cards.length > 0 && tail.owner.cards[0].document
                                                            ? tail.ownerList.docFileCardDelegate
                                                            : tail.ownerList.artifactCardDelegate)
                                                          : null
            }
        }
    }
}
