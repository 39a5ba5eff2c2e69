import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// "已归档": the archived conversations as they were when the dialog opened, newest archive
// first, each with "恢复". A restored row leaves the list and the dialog stays open. The close
// button, Esc and a press outside close it.
ModalLayer {
    id: dialog

    property DesktopAssistantHistory history: null
    // The row whose "恢复" was pressed and where it stood, until it has left the list: the
    // keyboard goes on to the row that takes its place, the one above when it was the last, or
    // the close button once none is left.
    property string restoringId
    property int restoringIndex: -1

    function focusAfterRestore() {
        if (dialog.restoringId === "" || !dialog.visible)
            return
        const entries = dialog.history ? dialog.history.archivedEntries : []
        if (entries.some(entry => entry.conversationId === dialog.restoringId))
            return
        const target = Math.min(dialog.restoringIndex, entries.length - 1)
        dialog.restoringId = ""
        dialog.restoringIndex = -1
        if (target < 0) {
            close.forceActiveFocus(Qt.OtherFocusReason)
            return
        }
        archivedList.positionViewAtIndex(target, ListView.Contain)
        const row = archivedList.itemAtIndex(target) as DesktopArchivedRow
        if (row)
            row.takeKeyboard()
        else
            close.forceActiveFocus(Qt.OtherFocusReason)
    }

    objectName: "desktop-assistant-archived-popup"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(720 + 2 * Theme.spacingXl, (dialog.parent ? dialog.parent.width : 816) - 96)
    height: Math.min(dialog.implicitHeight, (dialog.parent ? dialog.parent.height : dialog.implicitHeight) - 96)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    visible: dialog.history !== null && dialog.history.archivedDialogOpen

    Connections {
        target: dialog.history

        function onArchivedDialogChanged() {
            if (dialog.restoringId !== "")
                restoreFocusTimer.restart()
        }
    }

    // The focus moves once the list has taken the change in (on the next turn of the loop).
    Timer {
        id: restoreFocusTimer

        interval: 0
        onTriggered: dialog.focusAfterRestore()
    }

    onClosed: {
        dialog.restoringId = ""
        dialog.restoringIndex = -1
        if (dialog.history && dialog.history.archivedDialogOpen)
            dialog.history.closeArchivedDialog()
    }

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "desktop-assistant-archived-dialog"
        radius: 16
        color: Theme.background
        border.width: 1
        border.color: Theme.divider
    }

    Column {
        width: dialog.availableWidth
        spacing: Theme.spacingL
        Accessible.role: Accessible.Dialog
        Accessible.name: "已归档"

        Item {
            width: parent.width
            height: Math.max(heading.height, 40)

            Column {
                id: heading

                anchors.left: parent.left
                anchors.right: close.left
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Text {
                    text: "已归档"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 18 * Theme.fontScale
                    font.weight: Font.Bold
                }

                Text {
                    text: "可在这里恢复已归档的会话。"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13 * Theme.fontScale
                }
            }

            Rectangle {
                id: close

                objectName: "desktop-assistant-archived-close"
                anchors.right: parent.right
                anchors.top: parent.top
                width: 40
                height: 40
                radius: 20
                color: closeHover.hovered ? Theme.hoverFill : "transparent"
                border.width: activeFocus ? 2 : 0
                border.color: Theme.primary
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: dialog.close()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        dialog.close()
                        event.accepted = true
                    }
                }

                HoverHandler {
                    id: closeHover

                    cursorShape: Qt.PointingHandCursor
                }

                ExclusiveTapHandler {
                    onTapped: dialog.close()
                }

                DesktopHistoryIcon {
                    objectName: "desktop-history-icon"
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    kind: "close"
                    color: Theme.textSecondary
                }
            }
        }

        Item {
            id: frame

            readonly property int count: dialog.history ? dialog.history.archivedEntries.length : 0

            objectName: "desktop-assistant-archived-list-frame"
            width: parent.width
            height: dialog.history ? dialog.history.archivedFrameHeight : 88

            Text {
                objectName: "desktop-assistant-archived-empty"
                visible: frame.count === 0
                anchors.centerIn: parent
                text: "暂无已归档会话"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 14 * Theme.fontScale
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Rectangle {
                visible: frame.count > 0
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
                z: 1
            }

            DesktopArchivedListView {
                id: archivedList

                visible: frame.count > 0
                anchors.fill: parent
                anchors.margins: 1
                interactive: dialog.history !== null && dialog.history.archivedScrolls
                model: dialog.history ? dialog.history.archivedEntries : []
                delegate: DesktopArchivedRow {}
                onRestoreRequested: conversationId => {
                    if (!dialog.history)
                        return
                    const entries = dialog.history.archivedEntries
                    dialog.restoringId = conversationId
                    dialog.restoringIndex = entries.findIndex(entry => entry.conversationId === conversationId)
                    dialog.history.restore(conversationId)
                }
            }
        }
    }
}
