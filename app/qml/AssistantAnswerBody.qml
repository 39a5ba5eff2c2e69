import QtQuick
import Vandrel

// The text of a completed answer as markdown-lite in the answers' text style. Bullets under
// "你可以这样问我" ask their text; http and https links open in the default browser.
MarkdownLite {
    objectName: "assistant-answer-text"
    fontSize: 15
    lineHeight: 1.8
    textColor: "#FF383838"
    linkifyBareUrls: false
    interactiveLinks: true
    wrapLinkCells: false
    offersQuickPrompts: true
}
