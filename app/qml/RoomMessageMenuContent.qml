pragma ComponentBehavior: Bound

import QtQuick
import Vandrel

// The entries of a message's context menu, the recall under its divider (11 high, its line 13
// in from both sides). Up and Down (and Tab) move the keyboard cursor over the entries that
// react, Home and End go to the first and last, Enter or Space chooses.
Column {
    id: content

    property var entries: []
    property int currentIndex: -1

    // The entry at `index` (of `entries`) was chosen.
    signal chosen(int index)

    function step(delta) {
        const count = content.entries.length
        let index = content.currentIndex
        for (let i = 0; i < count; ++i) {
            index = index < 0 ? (delta > 0 ? 0 : count - 1) : (index + delta + count) % count
            if (content.entries[index].enabled) {
                content.currentIndex = index
                return
            }
        }
    }

    function choose(index) {
        const entry = content.entries[index]
        if (entry && entry.enabled)
            content.chosen(index)
    }

    Accessible.role: Accessible.PopupMenu
    Accessible.name: "消息操作"

    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_Down:
        case Qt.Key_Tab:
            content.step(1)
            break
        case Qt.Key_Up:
        case Qt.Key_Backtab:
            content.step(-1)
            break
        case Qt.Key_Home:
            content.currentIndex = -1
            content.step(1)
            break
        case Qt.Key_End:
            content.currentIndex = -1
            content.step(-1)
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            content.choose(content.currentIndex)
            break
        default:
            return
        }
        event.accepted = true
    }

    Repeater {
        model: content.entries

        Column {
            id: entry

            required property var modelData
            required property int index

            width: content.width

            Item {
                objectName: "room-menu-danger-divider"
                visible: entry.modelData.id === "recall"
                width: parent.width
                height: visible ? 11 : 0

                Rectangle {
                    x: 13
                    y: 5
                    width: parent.width - 26
                    height: 1
                    color: "#e2e8f0"
                }
            }

            RoomMessageMenuItem {
                objectName: entry.modelData.key
                width: parent.width
                actionId: entry.modelData.id
                label: entry.modelData.label
                icon: entry.modelData.icon
                enabled: entry.modelData.enabled
                current: content.currentIndex === entry.index
                onHovered: content.currentIndex = entry.index
                onActivated: content.choose(entry.index)
            }
        }
    }
}
