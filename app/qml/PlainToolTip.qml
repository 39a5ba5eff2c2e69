import QtQuick
import QtQuick.Controls.Basic

// A tool tip of a view's own (the engine's shared one is made plain once for every view): the
// style's label guesses whether its text is markup, so this one draws it as the characters it
// holds, with the style's look.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
