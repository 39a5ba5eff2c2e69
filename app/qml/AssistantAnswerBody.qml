import QtQuick
import Vandrel

// The text of a completed answer. It stands as plain text in the answers' text style until the
// markdown-lite view takes its place here.
Text {
    id: body

    objectName: "assistant-answer-text"
    textFormat: Text.PlainText
    color: "#FF383838"
    font.pixelSize: 15 * Theme.fontScale
    lineHeight: 1.8
    wrapMode: Text.Wrap
}
