import QtQuick
import Vandrel

// One member chosen to become the group's owner; the user becomes an administrator.
RoomMemberCommandPageView {
    id: page

    property QtObject controller

    objectName: "transfer-owner-page"
    pageState: transfer
    title: "转让群主"
    notice: "转让后，你将成为群管理员"
    buttonText: "确认转让"
    buttonKey: "transfer-owner-submit"
    confirmYes: "确认转让"
    singleChoice: true

    TransferOwnerState {
        id: transfer

        controller: page.controller
    }
}
