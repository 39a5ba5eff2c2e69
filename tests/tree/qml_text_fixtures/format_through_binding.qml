import QtQuick

// The format turned to markup from outside the item: by Binding, by name or through the item,
// and by a state's PropertyChanges through the item.
Item {
    id: root

    property string name
    property bool rich: false

    Text {
        id: label
        text: root.name
        textFormat: Text.PlainText
    }

    Binding {
        target: label
        property: "textFormat"
        value: Text.RichText
        when: root.rich
    }

    Binding {
        label.textFormat: Text.StyledText
    }

    states: State {
        name: "rich"
        PropertyChanges {
            label.textFormat: Text.RichText
        }
    }
}
