import QtQuick
import Vandrel

// One archived conversation in the archived-conversations dialog: its title, when it was
// archived (or last updated), and "恢复"; a 1-pixel divider above every row but the first.
Item {
    id: entry

    required property var modelData
    required property int index
    readonly property DesktopArchivedListView view: ListView.view as DesktopArchivedListView

    function restore() {
        if (entry.view)
            entry.view.restoreRequested(entry.modelData.conversationId)
    }

    function takeKeyboard() {
        restoreButton.forceActiveFocus(Qt.OtherFocusReason)
    }

    width: entry.view ? entry.view.width : 0
    height: 75 + (entry.index > 0 ? 1 : 0)

    Rectangle {
        visible: entry.index > 0
        width: parent.width
        height: 1
        color: Theme.divider
    }

    Column {
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.right: restoreButton.left
        anchors.rightMargin: Theme.spacingM
        anchors.bottom: parent.bottom
        height: 75
        topPadding: (75 - implicitHeight) / 2
        spacing: 4

        Text {
            objectName: "desktop-assistant-archived-title"
            width: parent.width
            text: entry.modelData.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Text {
            objectName: "desktop-assistant-archived-time"
            text: entry.modelData.timeText
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    Rectangle {
        id: restoreButton

        objectName: "desktop-assistant-archived-restore-" + entry.modelData.conversationId
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.bottom: parent.bottom
        anchors.bottomMargin: (75 - height) / 2
        width: Math.max(Theme.dialogButtonMinWidth, restoreRow.implicitWidth + 2 * Theme.spacingL)
        height: Theme.hitTarget
        radius: Theme.radiusM
        color: restoreHover.hovered ? Theme.hoverFill : Theme.background
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.primary : Theme.outline
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "恢复：" + entry.modelData.title
        Accessible.onPressAction: entry.restore()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                entry.restore()
                event.accepted = true
            }
        }

        HoverHandler {
            id: restoreHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: entry.restore()
        }

        Row {
            id: restoreRow

            anchors.centerIn: parent
            spacing: 6

            DesktopHistoryIcon {
                objectName: "desktop-history-icon"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                kind: "unarchive"
                color: Theme.textPrimary
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "恢复"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 14 * Theme.fontScale
                font.weight: Font.DemiBold
            }
        }
    }
}
