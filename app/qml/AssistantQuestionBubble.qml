import QtQuick
import Vandrel

// A question on the right: its text as plain text and the cards of its files in a bubble at most
// `maxWidth` wide, whose bottom right corner has its own radius.
Item {
    id: question

    property string text
    property bool showText: true
    property var cards: []
    property string bubbleKey
    property bool gradientFill: true
    property color fillColor: "#FFF1F1F2"
    property real radius: 12
    property real tailRadius: 12
    property real maxWidth: 600
    property Component cardDelegate
    readonly property real textLimit: Math.max(0, bubble.maxWidth - 32)

    implicitHeight: bubble.height

    Item {
        id: bubble

        readonly property real maxWidth: Math.min(question.width, question.maxWidth)

        objectName: question.bubbleKey
        anchors.right: parent.right
        width: Math.min(maxWidth, Math.max(questionText.visible ? questionText.width : 0,
                                           questionCards.implicitWidth) + 32)
        // The text's line height puts its extra space under each line; the column is moved down
        // by half of one line's share so the text sits in the middle, and a card at the end,
        // which has no such space, keeps the padding of the top.
        height: questionColumn.y + questionColumn.implicitHeight
                + (questionCards.visible ? questionColumn.y : 10 - (questionColumn.y - 10))

        AssistantBubbleBackground {
            anchors.fill: parent
            gradientFill: question.gradientFill
            fillColor: question.fillColor
            radius: question.radius
            tailRadius: question.tailRadius
        }

        Column {
            id: questionColumn

            x: 16
            y: 10 + (questionText.visible ? questionText.leading / 2 : 0)
            width: bubble.width - 32
            spacing: 8

            Text {
                id: questionText

                // The space the 1.8 line height adds under one line.
                readonly property real leading: lineCount > 0 ? implicitHeight / lineCount * 0.8 / 1.8 : 0

                objectName: "assistant-question-text"
                visible: question.showText
                width: Math.min(implicitWidth, question.textLimit)
                text: question.showText ? question.text : ""
                textFormat: Text.PlainText
                color: "#FF383838"
                font.pixelSize: 15 * Theme.fontScale
                lineHeight: 1.8
                wrapMode: Text.Wrap
            }

            Column {
                id: questionCards

                spacing: 8
                visible: question.cards.length > 0

                Repeater {
                    model: question.cards
                    delegate: question.cardDelegate
                }
            }
        }
    }
}
