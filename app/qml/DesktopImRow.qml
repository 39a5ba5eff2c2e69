import QtQuick
import Vandrel

// One conversation of the messaging list, at least 66 high: the room's avatar, the title with
// its group tag and muted bell, the mention marker and the preview, and at the end the time
// with the unread badge (a dot instead while the room is muted). Highlighted while its room is
// the one shown; a secondary click (or the menu key) asks for the row's menu. Rows of the pin
// zone draw their part of its box, the last one with the 6-pixel gap under it.
Item {
    id: row

    required property string rowId
    required property string title
    required property string preview
    required property string timeLabel
    required property int unread
    required property string badgeText
    required property string mentionMarker
    required property bool mentionedMe
    required property bool isGroup
    required property string photoUrl
    required property var avatarTiles
    required property bool pinned
    required property bool muted
    required property string pinZone

    readonly property DesktopImListView list: ListView.view as DesktopImListView
    readonly property bool selected: row.list !== null && row.list.selectedRowId === row.rowId
    readonly property real bodyHeight: Math.max(66, texts.implicitHeight + 2 * Theme.spacingM)
    readonly property real zoneGap: row.pinZone === "last" || row.pinZone === "only" ? 6 : 0

    function openMenu(x, y) {
        if (row.list && row.list.menuAvailable) {
            const at = row.mapToItem(row.list, x, y)
            row.list.rowMenuRequested(row.rowId, row.pinned, row.muted, at.x, at.y)
        }
    }

    width: row.list ? row.list.width : 0
    height: row.bodyHeight + row.zoneGap

    // The pin zone's box, drawn a slice per row: rounded at the top of its first row and at the
    // bottom of its last.
    Item {
        objectName: row.pinZone === "first" || row.pinZone === "only" ? "desktop-im-pin-zone" : "desktop-im-pin-zone-part"
        visible: row.pinZone !== ""
        x: 4
        width: parent.width - 8
        height: row.bodyHeight
        clip: true

        Rectangle {
            readonly property bool roundTop: row.pinZone === "first" || row.pinZone === "only"
            readonly property bool roundBottom: row.pinZone === "last" || row.pinZone === "only"

            y: roundTop ? 0 : -radius
            width: parent.width
            height: parent.height + (roundTop ? 0 : radius) + (roundBottom ? 0 : radius)
            radius: 12
            color: Qt.rgba(0.12, 0.11, 0.1, 0.045)
        }
    }

    Rectangle {
        id: body

        objectName: "desktop-im-row-" + row.rowId
        x: 8
        width: parent.width - 16
        height: row.bodyHeight
        radius: 10
        color: row.selected ? Qt.rgba(0.12, 0.11, 0.1, 0.085)
                            : (hover.hovered ? Qt.rgba(0.12, 0.11, 0.1, 0.035) : "transparent")
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: "消息会话：" + row.title
        Accessible.description: (row.mentionMarker !== "" ? row.mentionMarker + "，" : "")
                                + (row.preview !== "" ? row.preview + "，" : "") + row.timeLabel
                                + (row.badgeText !== "" ? "，" + row.badgeText + " 条未读" : "")
        Accessible.selectable: true
        Accessible.selected: row.selected
        Accessible.onPressAction: if (row.list) row.list.rowChosen(row.rowId)

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (row.list)
                    row.list.rowChosen(row.rowId)
                event.accepted = true
            } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier)) {
                row.openMenu(body.x + 48, body.height / 2)
                event.accepted = true
            }
        }

        HoverHandler {
            id: hover
        }

        ExclusiveTapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: if (row.list) row.list.rowChosen(row.rowId)
        }

        ExclusiveTapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point, button) => row.openMenu(body.x + point.position.x, point.position.y)
        }

        RoomAvatar {
            id: avatar

            objectName: "desktop-im-avatar-" + row.rowId
            x: Theme.spacingS + 2
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            title: row.title
            isGroup: row.isGroup
            photoUrl: row.photoUrl
            avatarTiles: row.avatarTiles
        }

        Column {
            id: texts

            anchors.left: avatar.right
            anchors.leftMargin: 10
            anchors.right: side.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Item {
                width: parent.width
                height: titleText.implicitHeight

                Text {
                    id: titleText

                    width: Math.min(implicitWidth, parent.width - tags.width)
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.Medium
                    Accessible.ignored: true
                }

                Row {
                    id: tags

                    anchors.left: titleText.right
                    anchors.leftMargin: tags.width > 0 ? 4 : 0
                    anchors.verticalCenter: titleText.verticalCenter
                    spacing: 4

                    Rectangle {
                        objectName: "desktop-im-group-" + row.rowId
                        visible: row.isGroup
                        anchors.verticalCenter: parent.verticalCenter
                        width: groupText.implicitWidth + 8
                        height: groupText.implicitHeight + 2
                        radius: 4
                        color: Theme.accentBlueTint

                        Text {
                            id: groupText

                            anchors.centerIn: parent
                            text: "群聊"
                            textFormat: Text.PlainText
                            color: Theme.accentBlue
                            font.pixelSize: 10 * Theme.fontScale
                            Accessible.ignored: true
                        }
                    }

                    DesktopImIcon {
                        objectName: "desktop-im-mute-" + row.rowId
                        visible: row.muted
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        kind: "bellOff"
                        color: Theme.hintText
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 2

                Text {
                    id: marker

                    objectName: row.mentionedMe ? "desktop-im-mentioned-me-" + row.rowId
                                                : "desktop-im-mentioned-all-" + row.rowId
                    visible: row.mentionMarker !== ""
                    text: row.mentionMarker
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 12 * Theme.fontScale
                    Accessible.ignored: true
                }

                Text {
                    width: parent.width - (marker.visible ? marker.width + parent.spacing : 0)
                    text: row.preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textSecondary
                    font.pixelSize: 12 * Theme.fontScale
                    Accessible.ignored: true
                }
            }
        }

        Column {
            id: side

            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 35
            spacing: 6

            Text {
                anchors.right: parent.right
                text: row.timeLabel
                textFormat: Text.PlainText
                color: Theme.hintText
                font.pixelSize: 11 * Theme.fontScale
                Accessible.ignored: true
            }

            // The badge's line keeps its height when there is nothing to show.
            Item {
                anchors.right: parent.right
                width: 35
                height: 20

                Rectangle {
                    objectName: "desktop-im-unread-dot-" + row.rowId
                    visible: row.unread > 0 && row.muted
                    anchors.right: parent.right
                    anchors.rightMargin: 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.primary
                }

                Rectangle {
                    objectName: "desktop-im-unread-" + row.rowId
                    visible: row.unread > 0 && !row.muted
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(20, badgeLabel.implicitWidth + 10)
                    height: 20
                    radius: 10
                    color: Theme.primary

                    Text {
                        id: badgeLabel

                        anchors.centerIn: parent
                        text: row.badgeText
                        textFormat: Text.PlainText
                        color: Theme.onPrimary
                        font.pixelSize: 11 * Theme.fontScale
                        font.weight: Font.DemiBold
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
