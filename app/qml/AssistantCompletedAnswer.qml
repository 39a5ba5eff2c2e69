import QtQuick
import Vandrel

// What stands around a completed answer's text, with the gaps between them that the row's rules
// decide. Above it (part "head"): the demo panel and the result-state notice. Below it (part
// "tail"): the line that says the text is cut, with "复制全文", the cards of its files and,
// when some of its files cannot be shown, a line that says so. The text itself comes between,
// a list row per block.
Column {
    id: answer

    // "head" or "tail".
    property string part: "head"
    property string resultKey
    property bool showDemo: false
    property string demoSources
    property string demoLabel
    property bool showNotice: false
    property bool noticeSearchOff: false
    property string noticeText
    property bool noticeTextGap: false
    property bool showText: false
    // The answer's text model, for "复制全文"; `cut` when the list shows less than all of it.
    property MarkdownLiteModel document
    property bool cut: false
    property bool cardsLeadGap: false
    property var cards: []
    property string unshownFilesText
    property Component cardDelegate
    readonly property bool head: answer.part === "head"

    objectName: answer.head ? answer.resultKey : ""

    AssistantReplyMetadata {
        objectName: "assistant-demo-panel"
        visible: answer.head && answer.showDemo
        width: Math.min(answer.width, implicitWidth)
        sources: answer.demoSources
        accessibleLabel: answer.demoLabel
    }

    Item {
        visible: answer.head && answer.showDemo
        width: 1
        height: 12
    }

    AssistantResultStateNotice {
        objectName: "assistant-result-notice"
        visible: answer.head && answer.showNotice
        width: Math.min(answer.width, implicitWidth)
        text: answer.noticeText
        searchOff: answer.noticeSearchOff
    }

    Item {
        visible: answer.head && answer.showNotice && answer.noticeTextGap
        width: 1
        height: 10
    }

    // An answer longer than the view shows: what is left out can be copied whole.
    Row {
        objectName: "assistant-answer-cut"
        visible: !answer.head && answer.cut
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
            onActivated: {
                if (answer.document)
                    answer.document.copyText()
            }
        }
    }

    Item {
        visible: !answer.head && answer.cards.length > 0 && answer.cardsLeadGap
        width: 1
        height: 10
    }

    Column {
        objectName: "assistant-answer-cards"
        visible: !answer.head && answer.cards.length > 0
        spacing: 8

        Repeater {
            model: answer.head ? [] : answer.cards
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
        visible: !answer.head && answer.unshownFilesText !== ""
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
