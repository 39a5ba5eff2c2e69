import QtQuick
import Vandrel

// Above the composer while a reply is drafted: an accent stripe, "回复 name: excerpt" on one line
// and a close button that drops the draft.
Item {
    id: bar

    property RoomComposerSession session: null

    // "取消回复" was pressed: the bar hides with the button that held the keyboard, so the page
    // hands it to the composer, where the message is still being written.
    signal cancelled()

    objectName: "room-reply-bar"
    implicitHeight: 36
    visible: bar.session !== null && bar.session.replyShown

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "#0dc25e3f"
    }

    Rectangle {
        x: 0
        y: 6
        width: 3
        height: parent.height - 12
        radius: 1.5
        color: "#d97757"
    }

    Text {
        objectName: "room-reply-text"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 12 - 36
        text: bar.session ? bar.session.replyText : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: "#555555"
        font.pixelSize: 13 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    PressSurface {
        objectName: "room-reply-cancel"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: 16
        color: "transparent"
        Accessible.name: "取消回复"
        onActivated: {
            bar.session.cancelReply()
            bar.cancelled()
        }

        RoomIcon {
            anchors.centerIn: parent
            width: 14
            height: 14
            kind: "close"
        }
    }
}
