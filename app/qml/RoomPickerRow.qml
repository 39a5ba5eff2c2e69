import QtQuick
import Vandrel

// One conversation of the room picker: the room's avatar, its title with the "群聊" tag of a
// group, the preview when there is one, and a round radio mark, filled with the row tinted when
// the row is the one selected.
Rectangle {
    id: row

    property string roomId
    property string title
    property string preview
    property bool isGroup: false
    property string photoUrl
    property var avatarTiles: []
    property bool selected: false
    // Whether Tab stops here: the list is one Tab stop, its current row.
    property bool tabStop: true

    signal activated()
    // Up/Down, PageUp/PageDown or Home/End pressed on the row: the list moves the focus.
    signal walkRequested(int key)

    objectName: "room-picker-row:" + row.roomId
    implicitHeight: 64
    radius: Theme.radiusM
    color: row.selected ? Theme.primaryTint : (hover.hovered && row.enabled ? Theme.hoverFill : "transparent")
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    activeFocusOnTab: row.enabled && row.tabStop

    Accessible.role: Accessible.RadioButton
    Accessible.name: row.isGroup ? row.title + "，群聊" : row.title
    Accessible.checkable: true
    Accessible.checked: row.selected
    Accessible.onPressAction: if (row.enabled) row.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (row.enabled)
                row.activated()
            event.accepted = true
        } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down || event.key === Qt.Key_PageUp
                   || event.key === Qt.Key_PageDown || event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            row.walkRequested(event.key)
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        cursorShape: row.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    ExclusiveTapHandler {
        enabled: row.enabled
        onTapped: row.activated()
    }

    RoomAvatar {
        id: avatar

        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        title: row.title
        isGroup: row.isGroup
        photoUrl: row.photoUrl
        avatarTiles: row.avatarTiles
    }

    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: radio.left
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Row {
            width: parent.width
            spacing: 6

            Text {
                id: titleText

                width: Math.min(implicitWidth, parent.width - (tag.visible ? tag.width + 6 : 0))
                text: row.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15 * Theme.fontScale
            }

            Rectangle {
                id: tag

                anchors.verticalCenter: titleText.verticalCenter
                visible: row.isGroup
                width: tagText.implicitWidth + 10
                height: tagText.implicitHeight + 2
                radius: 4
                color: Theme.accentBlueTint

                Text {
                    id: tagText

                    anchors.centerIn: parent
                    text: "群聊"
                    textFormat: Text.PlainText
                    color: Theme.accentBlue
                    font.pixelSize: 11 * Theme.fontScale
                }
            }
        }

        Text {
            width: parent.width
            visible: row.preview !== ""
            text: row.preview
            textFormat: Text.PlainText
            color: Theme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13 * Theme.fontScale
        }
    }

    Rectangle {
        id: radio

        objectName: "room-picker-radio:" + row.roomId
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        radius: 10
        color: "transparent"
        border.width: row.selected ? 2 : 1.5
        border.color: row.selected ? Theme.primary : Theme.outline

        Rectangle {
            anchors.centerIn: parent
            visible: row.selected
            width: 10
            height: 10
            radius: 5
            color: Theme.primary
        }
    }
}
