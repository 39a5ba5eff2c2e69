import QtQuick
import Vandrel

// A completed answer, top to bottom: the demo panel, the result-state notice, the text, the
// cards of its files and, when some of its files cannot be shown, a line that says so, with
// the gaps between them that the row's rules decide.
Column {
    id: answer

    property string resultKey
    property bool showDemo: false
    property string demoSources
    property string demoLabel
    property bool showNotice: false
    property bool noticeSearchOff: false
    property string noticeText
    property bool noticeTextGap: false
    property string text
    property bool showText: false
    property bool cardsLeadGap: false
    property var cards: []
    property string unshownFilesText
    property Component cardDelegate
    property bool quickPromptsEnabled: true

    // A quick-prompt bullet of the text was pressed; `prompt` is the question it asks.
    signal quickPrompt(string prompt)

    objectName: answer.resultKey

    AssistantReplyMetadata {
        objectName: "assistant-demo-panel"
        visible: answer.showDemo
        width: Math.min(answer.width, implicitWidth)
        sources: answer.demoSources
        accessibleLabel: answer.demoLabel
    }

    Item {
        visible: answer.showDemo
        width: 1
        height: 12
    }

    AssistantResultStateNotice {
        objectName: "assistant-result-notice"
        visible: answer.showNotice
        width: Math.min(answer.width, implicitWidth)
        text: answer.noticeText
        searchOff: answer.noticeSearchOff
    }

    Item {
        visible: answer.showNotice && answer.noticeTextGap
        width: 1
        height: 10
    }

    AssistantAnswerBody {
        id: body

        visible: answer.showText
        width: answer.width
        text: answer.showText ? answer.text : ""
        quickPromptsEnabled: answer.quickPromptsEnabled
        onQuickPromptPressed: prompt => answer.quickPrompt(prompt)
    }

    // An answer longer than the view shows: what is left out can be copied whole.
    Row {
        objectName: "assistant-answer-cut"
        visible: body.visible && body.cut
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "…… 回答较长，这里只显示前一部分"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
        }

        AssistantTextButton {
            objectName: "assistant-answer-copy-all"
            icon: "copy"
            label: "复制全文"
            hint: "复制整段回答"
            onActivated: body.document.copyText()
        }
    }

    Item {
        visible: answer.cards.length > 0 && answer.cardsLeadGap
        width: 1
        height: 10
    }

    Column {
        objectName: "assistant-answer-cards"
        visible: answer.cards.length > 0
        spacing: 8

        Repeater {
            model: answer.cards
            delegate: answer.cardDelegate
        }
    }

    Item {
        visible: unshown.visible && (answer.showDemo || answer.showNotice || answer.showText || answer.cards.length > 0)
        width: 1
        height: 8
    }

    // Files the answer named but the program refused (a name no disk may take, a bad record) or
    // past the three it shows: they are not drawn, and the reader is told they exist.
    Text {
        id: unshown

        objectName: "assistant-unshown-files"
        visible: answer.unshownFilesText !== ""
        width: Math.min(answer.width, implicitWidth)
        text: answer.unshownFilesText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: answer.unshownFilesText
    }
}
