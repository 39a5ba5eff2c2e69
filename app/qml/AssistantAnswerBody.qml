import QtQuick
import Vandrel

// The text of a completed answer as markdown-lite in the answers' text style. Bullets under
// "你可以这样问我" ask their text; http and https links open in the default browser. An answer
// lays out its first 1,000 lines and 100,000 code units at most, whatever the provider sent:
// its work and memory stay within what a reader can use there.
MarkdownLite {
    objectName: "assistant-answer-text"
    fontSize: 15
    lineHeight: 1.8
    textColor: "#FF383838"
    linkifyBareUrls: false
    interactiveLinks: true
    wrapLinkCells: false
    offersQuickPrompts: true
    maxLines: 1000
    maxChars: 100000
}
