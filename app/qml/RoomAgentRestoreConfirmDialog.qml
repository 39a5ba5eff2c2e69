import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// "是否重置为默认头像？" with a preview of the default agent avatar, "取消" and "确认重置".
// Dismissing answers no; Enter takes "取消", the action that changes nothing.
ModalLayer {
    id: dialog

    property RoomMemberProfilePresenter presenter: null

    objectName: "room-agent-restore-confirm-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, (parent ? parent.width : 360) - 32)
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    visible: dialog.presenter !== null && dialog.presenter.restoreConfirmOpen
    onClosed: if (dialog.presenter) dialog.presenter.answerRestore(false)

    T.Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    background: Item {}

    contentItem: RoomAgentRestoreConfirmCard {
        focus: true
        presenter: dialog.presenter
    }
}
