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

    // A head makes only what stands above the text, a tail only what stands below it: every
    // answer of a conversation has both rows, and each made the other's parts hidden as well.
    // Each loaded part finds the answer through the loader that holds it.
    Loader {
        width: answer.width
        active: answer.head && (answer.showDemo || answer.showNotice)
        visible: active

        sourceComponent: Column {
            id: above

            readonly property AssistantCompletedAnswer owner: above.parent ? above.parent.parent as AssistantCompletedAnswer : null

            AssistantReplyMetadata {
                objectName: "assistant-demo-panel"
                visible: above.owner !== null && above.owner.showDemo
                width: Math.min(above.width, implicitWidth)
                sources: above.owner ? above.owner.demoSources : ""
                accessibleLabel: above.owner ? above.owner.demoLabel : ""
            }

            Item {
                visible: above.owner !== null && above.owner.showDemo
                width: 1
                height: 12
            }

            AssistantResultStateNotice {
                objectName: "assistant-result-notice"
                visible: above.owner !== null && above.owner.showNotice
                width: Math.min(above.width, implicitWidth)
                text: above.owner ? above.owner.noticeText : ""
                searchOff: above.owner !== null && above.owner.noticeSearchOff
            }

            Item {
                visible: above.owner !== null && above.owner.showNotice && above.owner.noticeTextGap
                width: 1
                height: 10
            }
        }
    }

    // An answer longer than the view shows: what is left out can be copied whole.
    Loader {
        active: !answer.head && answer.cut
        visible: active

        sourceComponent: Row {
            id: cutLine

            readonly property AssistantCompletedAnswer owner: cutLine.parent ? cutLine.parent.parent as AssistantCompletedAnswer : null

            objectName: "assistant-answer-cut"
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
                    if (cutLine.owner && cutLine.owner.document)
                        cutLine.owner.document.copyText()
                }
            }
        }
    }

    Item {
        visible: !answer.head && answer.cards.length > 0 && answer.cardsLeadGap
        width: 1
        height: 10
    }

    Loader {
        active: !answer.head && answer.cards.length > 0
        visible: active

        sourceComponent: Column {
            id: cardList

            readonly property AssistantCompletedAnswer owner: cardList.parent ? cardList.parent.parent as AssistantCompletedAnswer : null

            objectName: "assistant-answer-cards"
            spacing: 8

            Repeater {
                model: cardList.owner ? cardList.owner.cards : []
                delegate: cardList.owner ? cardList.owner.cardDelegate : null
            }
        }
    }

    Item {
        visible: unshown.visible && (answer.showDemo || answer.showNotice || answer.showText || answer.cards.length > 0)
        width: 1
        height: 8
    }

    // Files the answer named but the program refused (a name no disk may take, a bad record) or
    // past the three it shows: they are not drawn, and the reader is told they exist.
    Loader {
        id: unshown

        active: !answer.head && answer.unshownFilesText !== ""
        visible: active

        sourceComponent: Text {
            id: unshownLine

            readonly property AssistantCompletedAnswer owner: unshownLine.parent ? unshownLine.parent.parent as AssistantCompletedAnswer : null
            readonly property string shown: unshownLine.owner ? unshownLine.owner.unshownFilesText : ""

            objectName: "assistant-unshown-files"
            width: Math.min(unshownLine.owner ? unshownLine.owner.width : 0, implicitWidth)
            text: unshownLine.shown
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: unshownLine.shown
        }
    }
}
