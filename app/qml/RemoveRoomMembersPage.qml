import QtQuick
import Vandrel

// Several members chosen and removed in one batch; the owner and administrators cannot be.
RoomMemberCommandPageView {
    id: page

    property QtObject controller

    objectName: "remove-members-page"
    pageState: removal
    title: "移出成员"
    notice: "群主和管理员不能被移出"
    buttonText: "移出"
    buttonKey: "remove-members-submit"
    danger: true
    confirmYes: "确认移出"
    confirmClosesOnOutside: false

    RemoveRoomMembersState {
        id: removal

        controller: page.controller
    }
}
