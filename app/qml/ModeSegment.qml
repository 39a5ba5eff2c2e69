import QtQuick
import Vandrel

// One half of the mode header's segmented control: the selected one has a white face and a
// semibold label; a disabled one a grey label; with `unread` a 6-pixel accent dot sits at the
// label's upper right.
Rectangle {
    id: segment

    property string label
    property bool selected: false
    property bool unread: false

    signal activated()

    radius: Theme.radiusS - 2
    color: selected ? Theme.background : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    activeFocusOnTab: enabled

    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selected: selected
    Accessible.selectable: true
    Accessible.onPressAction: if (segment.enabled) segment.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (segment.enabled)
                segment.activated()
            event.accepted = true
        }
    }

    ExclusiveTapHandler {
        enabled: segment.enabled
        onTapped: segment.activated()
    }

    Text {
        id: text

        anchors.centerIn: parent
        text: segment.label
        textFormat: Text.PlainText
        color: segment.enabled ? Theme.textPrimary : Theme.hintText
        font.pixelSize: 13 * Theme.fontScale
        font.weight: segment.selected ? Font.DemiBold : Font.Normal
    }

    Rectangle {
        objectName: "mode-segment-unread-dot"
        visible: segment.unread
        x: text.x + text.width + 1
        y: text.y - 1
        width: 6
        height: 6
        radius: 3
        color: Theme.primary
    }
}
