import QtQuick
import Vandrel

// The top of the information panel's member card: its rounded upper edge, or the grey line
// "成员还没加载出来" while there is nothing to show.
Item {
    id: head

    readonly property RoomInfoGrid body: GridView.view as RoomInfoGrid
    readonly property RoomInfoState info: head.body ? head.body.info : null
    width: head.body ? head.body.cardWidth : 0
    height: 12 + (head.info && head.info.membersPending ? pendingText.height + 24 : 12)

    // Only the rounded upper half of a card shows here: the cells continue it.
    Item {
        visible: !(head.info && head.info.membersPending)
        y: 12
        width: parent.width
        height: 12
        clip: true

        Rectangle {
            width: parent.width
            height: 24
            radius: Theme.radiusL
            color: Theme.background
        }
    }

    Text {
        id: pendingText

        objectName: "room-members-pending"
        visible: head.info !== null && head.info.membersPending
        y: 24
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: "成员还没加载出来"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
    }
}
