import QtQuick
import Vandrel

// One member of a member page: the optional round check mark, the avatar with its role pill
// (40 px), the name and an optional grey label at the end; dimmed where it cannot be chosen.
PressSurface {
    id: row

    required property string rowKey
    required property string principal
    required property string name
    required property string avatarUrl
    required property bool isAgent
    required property string badgeKind
    required property string badgeText
    required property bool checkable
    required property bool checked
    required property bool rowEnabled
    required property string trailing

    signal toggled(string principal)

    objectName: row.rowKey
    implicitHeight: 58
    enabled: row.checkable && row.rowEnabled
    color: rowHover.hovered && row.enabled ? Theme.hoverFill : "transparent"
    Accessible.role: row.checkable ? Accessible.CheckBox : Accessible.StaticText
    Accessible.name: row.trailing === "" ? row.name : row.name + "，" + row.trailing
    Accessible.checkable: row.checkable
    Accessible.checked: row.checked
    onActivated: row.toggled(row.principal)

    HoverHandler {
        id: rowHover
    }

    Rectangle {
        id: check

        visible: row.checkable
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        radius: 10
        color: row.checked ? Theme.primary : "transparent"
        border.width: row.checked ? 0 : 1.5
        border.color: row.rowEnabled ? Theme.outline : Theme.disabledFill

        // The tick: two strokes.
        Rectangle {
            visible: row.checked
            x: 4.5
            y: 10
            width: 6
            height: 2
            radius: 1
            rotation: 45
            color: "white"
        }

        Rectangle {
            visible: row.checked
            x: 7.5
            y: 8.5
            width: 9
            height: 2
            radius: 1
            rotation: -50
            color: "white"
        }
    }

    RoomMemberAvatarWithBadge {
        id: avatar

        x: row.checkable ? check.x + check.width + Theme.spacingM : Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        size: 40
        name: row.name
        avatarUrl: row.avatarUrl
        agent: row.isAgent
        badgeKind: row.badgeKind
        badgeText: row.badgeText
        opacity: row.checkable && !row.rowEnabled ? 0.48 : 1
    }

    Text {
        x: avatar.x + avatar.width + Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: trailingText.x - x - Theme.spacingS
        text: row.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: row.checkable && !row.rowEnabled ? Theme.hintText : Theme.textPrimary
        font.pixelSize: 14 * Theme.fontScale
    }

    Text {
        id: trailingText

        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        text: row.trailing
        textFormat: Text.PlainText
        color: Theme.hintText
        font.pixelSize: 12 * Theme.fontScale
    }
}
