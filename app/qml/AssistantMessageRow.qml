import QtQuick
import Vandrel

// One message of a conversation: a question as a bubble on the right, or an answer on the left
// as it stands (pending, failed or completed). What it shows comes from the row's roles; how it
// looks from the list it is put in.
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

    readonly property AssistantMessageList list: ListView.view as AssistantMessageList
    readonly property real topGap: row.index > 0 && row.list ? row.list.messageSpacing : 0
    readonly property bool question: row.form === "question"

    objectName: row.rowKey
    width: row.list ? row.list.rowWidth : 0
    height: row.topGap + body.height

    Accessible.role: row.question ? Accessible.Paragraph
                                  : (row.form === "completed" ? Accessible.Paragraph : Accessible.AlertMessage)
    Accessible.name: row.accessibleLabel

    Column {
        id: body

        y: row.topGap
        width: row.width

        AssistantQuestionBubble {
            visible: row.question
            width: row.width
            text: row.question ? row.text : ""
            showText: row.showText
            cards: row.question ? row.cards : []
            bubbleKey: row.bubbleKey
            gradientFill: row.list ? row.list.gradientBubble : true
            fillColor: row.list ? row.list.userBubbleColor : "#FFF1F1F2"
            radius: row.list ? row.list.bubbleRadius : 12
            tailRadius: row.list ? row.list.userBubbleTailRadius : 12
            maxWidth: row.list ? row.list.bubbleMaxWidth : row.width
            cardDelegate: row.list ? row.list.artifactCardDelegate : null
        }

        // The answer's text as it streams in, and what a stopped answer kept of it, over the
        // spinner or the failure card.
        Item {
            readonly property bool shown: row.streamedText !== "" && (row.form === "pending" || row.form === "failed")

            visible: shown
            width: row.width
            height: shown ? streamed.height + 10 : 0

            AssistantAnswerBody {
                id: streamed

                objectName: "assistant-streamed-text"
                width: parent.width
                text: parent.shown ? row.streamedText : ""
                offersQuickPrompts: false
            }
        }

        Item {
            visible: row.form === "pending"
            width: row.width
            height: 44

            AssistantPendingAnswer {
                anchors.verticalCenter: parent.verticalCenter
                reducedMotion: row.list ? row.list.reducedMotion : false
            }
        }

        AssistantFailedAnswer {
            objectName: row.form === "failed" ? row.failureKey : ""
            visible: row.form === "failed"
            width: Math.min(row.width, implicitWidth)
            text: row.form === "failed" ? row.text : ""
            retryOffered: row.retryOffered
            onRetryRequested: {
                if (row.list && row.list.viewState)
                    row.list.viewState.retry(row.messageId)
            }
        }

        AssistantCompletedAnswer {
            visible: row.form === "completed"
            width: row.width
            resultKey: row.form === "completed" ? row.resultKey : ""
            showDemo: row.showDemo
            demoSources: row.demoSources
            demoLabel: row.demoLabel
            showNotice: row.showNotice
            noticeSearchOff: row.noticeSearchOff
            noticeText: row.noticeText
            noticeTextGap: row.noticeTextGap
            text: row.form === "completed" ? row.text : ""
            showText: row.showText
            cardsLeadGap: row.cardsLeadGap
            cards: row.form === "completed" ? row.cards : []
            unshownFilesText: row.form === "completed" ? row.unshownFilesText : ""
            cardDelegate: row.list ? (row.cards.length > 0 && row.cards[0].document ? row.list.docFileCardDelegate
                                                                                   : row.list.artifactCardDelegate)
                                   : null
            quickPromptsEnabled: row.list && row.list.viewState ? !row.list.viewState.sendingDisabled : false
            onQuickPrompt: prompt => {
                if (row.list && row.list.viewState)
                    row.list.viewState.sendQuickPrompt(prompt)
            }
        }
    }
}
