import QtQuick
import QtQuick.Controls.Basic

// The safe forms of the same things: a tool tip and a button with a plain label of their own,
// literal titles and action texts, Binding and aliases that leave the format alone.
Item {
    id: root

    property string memberName
    property alias caption: label.text
    property alias tipText: tip.text
    property alias buttonText: button.text

    Text {
        id: label
        textFormat: Text.PlainText
    }

    ToolTip {
        id: tip
        text: root.memberName
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
        }
    }

    Button {
        id: button
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
        }
    }

    Menu {
        title: "更多"

        Action {
            text: "复制"
        }
    }

    Binding {
        target: label
        property: "color"
        value: "grey"
    }
}
