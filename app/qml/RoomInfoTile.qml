import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// One tile of the information panel's member card: a member (avatar with role pill, name
// under it, the small red remove button on an agent the user may remove), an action tile (a
// 46 px square with its sign and label), or a blank that completes the last row.
Item {
    id: tile

    required property string kind
    required property string tileKey
    required property string label
    required property string principal
    required property string avatarUrl
    required property bool isAgent
    required property string badgeKind
    required property string badgeText
    required property bool tappable
    required property string accessibleName
    required property bool removeAgentShown
    required property string removeAgentKey
    required property string removeAgentTip

    readonly property bool member: tile.kind === "member"
    readonly property bool action: tile.kind !== "member" && tile.kind !== "filler"

    signal memberTapped(string principal)
    signal actionTapped(string kind)
    signal removeAgentTapped(string principal)

    objectName: tile.tileKey

    PressSurface {
        id: surface

        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: Math.min(parent.width - 4, 72)
        height: 46 + 7 + 4 + nameText.height
        visible: tile.kind !== "filler"
        enabled: tile.tappable
        color: "transparent"
        radius: Theme.radiusS
        Accessible.name: tile.accessibleName
        Accessible.role: tile.tappable ? Accessible.Button : Accessible.StaticText
        onActivated: {
            if (tile.member)
                tile.memberTapped(tile.principal)
            else
                tile.actionTapped(tile.kind)
        }

        RoomMemberAvatarWithBadge {
            visible: tile.member
            anchors.horizontalCenter: parent.horizontalCenter
            size: 46
            name: tile.label
            avatarUrl: tile.avatarUrl
            agent: tile.isAgent
            badgeKind: tile.badgeKind
            badgeText: tile.badgeText
        }

        // The action square: a plus to add, a minus to remove.
        Rectangle {
            visible: tile.action
            anchors.horizontalCenter: parent.horizontalCenter
            width: 46
            height: 46
            radius: Theme.radiusM
            color: "transparent"
            border.width: 1
            border.color: Theme.outline

            Rectangle {
                anchors.centerIn: parent
                width: 18
                height: 2
                radius: 1
                color: Theme.textSecondary
            }

            Rectangle {
                visible: tile.kind !== "removeMembers"
                anchors.centerIn: parent
                width: 2
                height: 18
                radius: 1
                color: Theme.textSecondary
            }

            Text {
                visible: tile.kind === "addAgent"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 4
                text: "AI"
                textFormat: Text.PlainText
                color: Theme.accentBlue
                font.pixelSize: 9 * Theme.fontScale
                font.bold: true
            }
        }

        Text {
            id: nameText

            y: 46 + 7 + 4
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: tile.action ? Theme.textSecondary : Theme.textPrimary
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    // The remove button on an agent's avatar, at its top-right corner.
    PressSurface {
        objectName: tile.removeAgentKey
        visible: tile.member && tile.removeAgentShown
        x: surface.x + surface.width / 2 + 23 - 12
        y: surface.y - 4
        width: 18
        height: 18
        radius: 9
        color: Theme.error
        border.width: 1
        border.color: "white"
        Accessible.name: tile.removeAgentTip
        onActivated: tile.removeAgentTapped(tile.principal)

        ToolTip.visible: removeHover.hovered
        ToolTip.text: tile.removeAgentTip
        ToolTip.delay: 500

        HoverHandler {
            id: removeHover
        }

        Rectangle {
            anchors.centerIn: parent
            width: 9
            height: 1.6
            rotation: 45
            color: "white"
        }

        Rectangle {
            anchors.centerIn: parent
            width: 9
            height: 1.6
            rotation: -45
            color: "white"
        }
    }
}
