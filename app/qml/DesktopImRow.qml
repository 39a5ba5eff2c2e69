import QtQuick
import Vandrel

// One conversation of the messaging list, at least 66 high: the room's avatar, the title with
// its group tag and muted bell, the mention marker and the preview, and at the end the time
// with the unread badge (a dot instead while the room is muted). Highlighted while its room is
// the one shown; a secondary click (or the menu key) asks for the row's menu. Rows of the pin
// zone draw their part of its box, the last one with the 6-pixel gap under it. Only the list's
// current row takes Tab; the walking keys go to the list, which moves the focus (see
// DesktopImListView). A focus scope whose focus is the row's body: a view that gives its
// current row the focus gives it to the body.
FocusScope {
    id: row

    required property int index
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
    // The time column: 35 wide, wider only when the time or the count needs it.
    readonly property real sideWidth: Math.max(35, timeText.implicitWidth, badge.visible ? badge.width : 0)
    // Large text in a narrow sidebar: when the title beside the time column would keep fewer
    // than four characters, the time and the count move down beside the preview and the title
    // takes the whole first line.
    readonly property real titleRoomBeside: row.width - 16 - (Theme.spacingS + 2 + 40 + 10) - Theme.spacingS
                                            - row.sideWidth - 10
    readonly property bool stacked: row.titleRoomBeside < 4 * titleText.font.pixelSize
    // The list's one Tab stop: its current row, or its first while it has none.
    readonly property bool tabStop: row.list !== null
                                    && (row.list.currentIndex === row.index
                                        || (row.list.currentIndex < 0 && row.index === 0))

    // Gives the row the keyboard (the list has made it current and scrolled to it).
    function takeKeyboard() {
        body.forceActiveFocus(Qt.OtherFocusReason)
    }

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
        focus: true
        activeFocusOnTab: row.tabStop
        // However the focus came (Tab, the arrows, a panel giving it back), the row it is on is
        // the current one and shows whole.
        onActiveFocusChanged: {
            if (body.activeFocus && row.list) {
                row.list.currentIndex = row.index
                row.list.positionViewAtIndex(row.index, ListView.Contain)
            }
        }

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
            } else if (row.list && (event.modifiers & ~Qt.KeypadModifier) === 0
                       && row.list.walkFrom(row.index, event.key)) {
                event.accepted = true
            }
        }

        FocusRing {
            shown: body.activeFocus
            radius: body.radius
        }

        HoverHandler {
            id: hover
        }

        ExclusiveTapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: {
                if (!row.list)
                    return
                // The keyboard goes on from the row chosen last.
                row.list.currentIndex = row.index
                row.list.rowChosen(row.rowId)
            }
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
            anchors.right: row.stacked ? parent.right : side.left
            anchors.rightMargin: row.stacked ? 10 : Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Item {
                id: titleLine

                width: parent.width
                height: titleText.implicitHeight

                Text {
                    id: titleText

                    objectName: "desktop-im-title-" + row.rowId
                    width: Math.min(implicitWidth, parent.width - tags.width - (tags.width > 0 ? 4 : 0))
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.Medium
                    Accessible.ignored: true
                }

                // The tags follow the title's text (its ellipsis included), not the box it may
                // leave partly empty. The group tag gives way before the title would keep fewer
                // than four characters: at large text in a narrow sidebar the name matters more.
                Row {
                    id: tags

                    readonly property real titleRoom: 4 * titleText.font.pixelSize

                    x: titleText.contentWidth + (tags.width > 0 ? 4 : 0)
                    anchors.verticalCenter: titleText.verticalCenter
                    spacing: 4

                    Rectangle {
                        id: groupTag

                        objectName: "desktop-im-group-" + row.rowId
                        visible: row.isGroup
                                 && titleLine.width - groupTag.width - 4 - (mute.visible ? mute.width + 4 : 0)
                                    >= Math.min(tags.titleRoom, titleText.implicitWidth)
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
                        id: mute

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
                width: parent.width - (row.stacked ? side.width + Theme.spacingS : 0)
                spacing: 2

                Text {
                    id: marker

                    objectName: row.mentionedMe ? "desktop-im-mentioned-me-" + row.rowId
                                                : "desktop-im-mentioned-all-" + row.rowId
                    visible: row.mentionMarker !== ""
                    width: Math.min(implicitWidth, parent.width)
                    elide: Text.ElideRight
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

        // The time over the count; side by side on the preview's line while stacked.
        Grid {
            id: side

            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: row.stacked ? undefined : parent.verticalCenter
            anchors.bottom: row.stacked ? texts.bottom : undefined
            columns: row.stacked ? 2 : 1
            rowSpacing: 6
            columnSpacing: 6
            verticalItemAlignment: Grid.AlignVCenter

            Text {
                id: timeText

                objectName: "desktop-im-time-" + row.rowId
                width: row.stacked ? implicitWidth : row.sideWidth
                horizontalAlignment: Text.AlignRight
                text: row.timeLabel
                textFormat: Text.PlainText
                color: Theme.hintText
                font.pixelSize: 11 * Theme.fontScale
                Accessible.ignored: true
            }

            // The badge's line keeps its height when there is nothing to show.
            Item {
                width: row.stacked ? (badge.visible ? badge.width : (row.unread > 0 ? 10 : 0)) : row.sideWidth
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
                    id: badge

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
