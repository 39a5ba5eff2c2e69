import QtQuick
import Vandrel

// A member's avatar with the pill of their role under it: an agent's own face for an agent,
// else the person's photo or initial. The pill overlaps the avatar's lower edge; the whole is
// `size` wide and `size` + 7 tall.
Item {
    id: root

    property real size: 46
    property string name
    property string avatarUrl
    property bool agent: false
    // "owner", "admin", "agent", "service", "group" or empty.
    property string badgeKind
    property string badgeText

    readonly property color badgeColor: {
        switch (root.badgeKind) {
        case "owner":
            return Theme.primary
        case "admin":
            return "#5B6B80"
        case "agent":
            return Theme.accentBlue
        default:
            return Theme.textSecondary
        }
    }

    implicitWidth: root.size
    implicitHeight: root.size + 7
    Accessible.role: Accessible.Graphic
    Accessible.name: root.badgeText === "" ? root.name : root.name + "，" + root.badgeText

    AgentAvatar {
        visible: root.agent
        width: root.size
        height: root.size
        kind: "claude"
        avatarUrl: root.avatarUrl
    }

    RoomAvatar {
        visible: !root.agent
        width: root.size
        height: root.size
        title: root.name
        isGroup: false
        photoUrl: root.avatarUrl
    }

    Rectangle {
        objectName: "member-badge"
        visible: root.badgeText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0.75 * root.size
        width: Math.max(34, badgeLabel.implicitWidth + 10)
        height: Math.max(17, badgeLabel.implicitHeight + 2)
        radius: height / 2
        color: "white"
        border.width: 1
        border.color: Qt.rgba(root.badgeColor.r, root.badgeColor.g, root.badgeColor.b, 0.45)

        Text {
            id: badgeLabel

            anchors.centerIn: parent
            text: root.badgeText
            textFormat: Text.PlainText
            color: root.badgeColor
            font.pixelSize: 9 * Theme.fontScale
            font.bold: true
            maximumLineCount: 1
        }
    }
}
