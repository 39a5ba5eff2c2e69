import QtQuick
import Vandrel

// The signed-in person's face in the account button and the menu's header: the avatar photo
// when there is an address, else (and while it loads, and when it fails) a white circle with
// the name's first character in dark grey.
Item {
    id: face

    property string name
    // The name's first user-perceived character.
    property string initial
    property string avatarUrl
    readonly property bool hasPhoto: face.avatarUrl.trim() !== ""

    implicitWidth: 32
    implicitHeight: 32

    Rectangle {
        objectName: "desktop-account-initial"
        anchors.fill: parent
        visible: !face.hasPhoto || photo.shape !== "photo"
        radius: width / 2
        color: "white"
        border.width: 1
        border.color: Theme.divider

        Text {
            anchors.centerIn: parent
            text: face.initial
            textFormat: Text.PlainText
            color: "#4A4A4A"
            font.pixelSize: Math.round(face.width * 0.44) * Theme.fontScale
            font.weight: Font.DemiBold
        }
    }

    RoomAvatar {
        id: photo

        objectName: "desktop-account-photo"
        anchors.fill: parent
        title: face.name
        isGroup: false
        photoUrl: face.hasPhoto ? face.avatarUrl.trim() : ""
        visible: face.hasPhoto && shape === "photo"
    }
}
