import QtQuick
import Vandrel

// One row of the message list: the unread divider and the time separator where they stand
// above it, then the message as a plain labelled placeholder (sender and a line of what it
// holds) until the message rows draw it. Keyed "room-msg-" and its seq, "room-pending-" and its
// client id, or "management-event:" and the event id.
Item {
    id: row

    required property int index
    required property var seq
    required property string rowKey
    required property string placeholderText
    required property string senderLabel
    required property bool mine
    required property string rowState
    required property bool isManagementEvent
    required property bool showTimestamp
    required property string timestampLabel
    required property bool showUnreadDivider
    required property bool highlighted

    readonly property MessageListView view: ListView.view as MessageListView
    readonly property bool embedded: row.view !== null && row.view.pageState !== null && row.view.pageState.embedded

    function report() {
        if (row.view && row.view.pageState)
            row.view.pageState.rowViewShown(row, row.seq)
    }

    objectName: row.rowKey
    width: row.view ? row.view.width : 0
    height: column.implicitHeight

    Component.onCompleted: row.report()
    onSeqChanged: row.report()
    ListView.onReused: row.report()
    ListView.onPooled: if (row.view && row.view.pageState) row.view.pageState.rowViewReleased(row)
    Component.onDestruction: if (row.view && row.view.pageState) row.view.pageState.rowViewReleased(row)

    Column {
        id: column

        x: 16
        width: row.width - 32

        MessageListUnreadDivider {
            width: parent.width
            visible: row.showUnreadDivider
            embedded: row.embedded
        }

        MessageListTimestamp {
            width: parent.width
            visible: row.showTimestamp
            label: row.timestampLabel
            embedded: row.embedded
        }

        Item {
            objectName: row.highlighted ? "room-highlight-" + row.seq : ""
            width: parent.width
            height: row.isManagementEvent ? notice.implicitHeight + Theme.spacingS : bubble.height + sender.height
            opacity: row.rowState === "pending" ? 0.55 : 1

            Rectangle {
                anchors.fill: parent
                anchors.margins: -4
                radius: 14
                color: "#2ffebc2e"
                visible: row.highlighted
            }

            Text {
                id: notice

                visible: row.isManagementEvent
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: row.placeholderText
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: 12 * Theme.fontScale
            }

            Item {
                id: sender

                visible: !row.isManagementEvent && !row.mine
                width: parent.width
                height: visible ? senderText.implicitHeight + 4 : 0

                Text {
                    id: senderText

                    width: parent.width
                    text: row.senderLabel
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: 12 * Theme.fontScale
                }
            }

            Rectangle {
                id: bubble

                visible: !row.isManagementEvent
                y: sender.height
                x: row.mine ? parent.width - width : 0
                width: body.width + 2 * Theme.spacingM
                height: body.height + 2 * 10
                radius: Theme.radiusM
                color: row.mine ? Theme.primaryTint : Theme.surface
                border.width: row.rowState === "failed" ? 1 : 0
                border.color: Theme.error

                Text {
                    id: body

                    x: Theme.spacingM
                    y: 10
                    // The line's own width, wrapped at 70 % of the row.
                    width: Math.min(implicitWidth, column.width * 0.7)
                    text: row.placeholderText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.pixelSize: 14 * Theme.fontScale
                }
            }
        }

        Item {
            width: parent.width
            height: row.embedded ? 14 : 12
        }
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: row.isManagementEvent ? row.placeholderText : row.senderLabel + "：" + row.placeholderText
}
