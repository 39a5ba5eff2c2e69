import QtQuick
import Vandrel

// The sender's avatar beside a message: a 44 × 44 box with the avatar centred, 36 px on the
// desktop and 34 px on the mobile page; an agent's own face for an agent, else the person's
// photo or initial.
Item {
    id: root

    property bool agent: false
    property string name
    property string avatarUrl
    property bool desktop: true

    implicitWidth: 44
    implicitHeight: 44
    Accessible.role: Accessible.Graphic
    Accessible.name: root.name

    AgentAvatar {
        visible: root.agent
        anchors.centerIn: parent
        width: root.desktop ? 36 : 34
        height: width
        kind: "claude"
        avatarUrl: root.avatarUrl
    }

    RoomAvatar {
        visible: !root.agent
        anchors.centerIn: parent
        width: root.desktop ? 36 : 34
        height: width
        title: root.name
        isGroup: false
        photoUrl: root.avatarUrl
    }
}
