import QtQuick
import QtQuick.Controls.Basic

// Whoever uses this file can set the label's format, or the button's text, where no rule of
// this file sees it.
Item {
    property alias format: label.textFormat
    property alias caption: button.text

    Text {
        id: label
        textFormat: Text.PlainText
    }

    Button {
        id: button
    }
}
