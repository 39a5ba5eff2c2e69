import QtQuick

// A name stated as plain text, then turned to markup by script once the item is made, by a
// function, and by the properties an object is made with.
Item {
    id: root

    property string name

    Text {
        id: label
        text: root.name
        textFormat: Text.PlainText
        Component.onCompleted: label.textFormat = Text.RichText
    }

    function showAsMarkup(item) {
        item.textFormat = 1
    }

    Component {
        id: line
        Text {
            textFormat: Text.PlainText
        }
    }

    function addLine() {
        line.createObject(root, { text: root.name, textFormat: Text.StyledText })
    }
}
