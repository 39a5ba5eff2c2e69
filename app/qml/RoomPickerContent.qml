import QtQuick
import Vandrel

// The room picker's page: the header "选择一个会话" with its close (desktop) or back button, the
// card of what is forwarded, the search, the conversations or the empty state, the error box
// of a failed forward, and the footer with "取消" and the confirm action. While a forward runs
// every control but the list's scrolling is disabled.
Rectangle {
    id: page

    property RoomPickerModel pickerModel: null
    property real cornerRadius: 0

    readonly property bool ready: page.pickerModel !== null
    readonly property bool busy: page.ready && page.pickerModel.busy

    objectName: "room-picker-page"
    color: Theme.background
    radius: page.cornerRadius
    Accessible.role: Accessible.Dialog
    Accessible.name: "选择一个会话"

    Keys.onEscapePressed: event => {
        if (page.ready)
            page.pickerModel.cancel()
        event.accepted = true
    }

    Item {
        id: header

        objectName: "room-picker-header"
        x: 0
        y: 0
        width: page.width
        height: 56

        Text {
            anchors.centerIn: parent
            text: "选择一个会话"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 17 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: "选择一个会话"
        }

        PressSurface {
            id: headerButton

            readonly property bool desktop: page.ready && page.pickerModel.desktop

            objectName: headerButton.desktop ? "room-picker-close" : "room-picker-back"
            x: headerButton.desktop ? parent.width - width - Theme.spacingM : Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            enabled: !page.busy
            color: headerHover.hovered && enabled ? Theme.hoverFill : "transparent"
            Accessible.name: headerButton.desktop ? "关闭" : "返回"
            onActivated: if (page.ready) page.pickerModel.cancel()

            HoverHandler {
                id: headerHover
            }

            PersonPickerIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                kind: headerButton.desktop ? "close" : "back"
                color: headerButton.enabled ? Theme.textPrimary : Theme.hintText
            }
        }
    }

    Column {
        id: top

        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        spacing: Theme.spacingM

        Rectangle {
            objectName: "room-picker-source"
            visible: page.ready && page.pickerModel.sourceShown
            width: parent.width
            height: visible ? sourceColumn.implicitHeight + 2 * Theme.spacingM : 0
            radius: Theme.radiusM
            color: Theme.pageBackground
            Accessible.role: Accessible.StaticText
            Accessible.name: page.ready ? page.pickerModel.actionLabel + "，" + page.pickerModel.sourceSummary : ""

            Column {
                id: sourceColumn

                x: Theme.spacingM
                y: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM
                spacing: 4

                Text {
                    width: parent.width
                    text: page.ready ? page.pickerModel.actionLabel : ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 14 * Theme.fontScale
                    font.weight: Font.Bold
                }

                Text {
                    width: parent.width
                    text: page.ready ? page.pickerModel.sourceSummary : ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 13 * Theme.fontScale
                }
            }
        }

        PersonPickerSearchField {
            objectName: "room-picker-search"
            width: parent.width
            hint: "搜索会话"
            text: page.ready ? page.pickerModel.searchText : ""
            enabled: !page.busy
            onEdited: text => {
                if (page.ready)
                    page.pickerModel.setSearchText(text)
            }
        }
    }

    // One Tab stop, as a group of radio buttons is: only the current row takes Tab, and the
    // walking keys move the focus from row to row, each scrolled into view as it takes it. Rows
    // the view made beyond its edges took Tab unseen, and a long account held Tab for every room.
    ListView {
        id: list

        function focusRow(index: int) {
            if (list.count === 0)
                return
            const at = Math.max(0, Math.min(list.count - 1, index))
            list.positionViewAtIndex(at, ListView.Contain)
            // The row takes the focus before it becomes the current one (as it takes it): the
            // row it leaves stops being a Tab stop only once it no longer holds the focus.
            const row = list.itemAtIndex(at) as RoomPickerRow
            if (row)
                row.forceActiveFocus(Qt.TabFocusReason)
            else
                list.currentIndex = at
        }

        function walkFrom(from: int, key: int) {
            // A page is the rows that show at once, less the one kept for context.
            const rowHeight = list.currentItem && list.currentItem.height > 0 ? list.currentItem.height : 64
            const page = Math.max(1, Math.floor(list.height / rowHeight) - 1)
            if (key === Qt.Key_Up)
                list.focusRow(from - 1)
            else if (key === Qt.Key_Down)
                list.focusRow(from + 1)
            else if (key === Qt.Key_PageUp)
                list.focusRow(from - page)
            else if (key === Qt.Key_PageDown)
                list.focusRow(from + page)
            else if (key === Qt.Key_Home)
                list.focusRow(0)
            else if (key === Qt.Key_End)
                list.focusRow(list.count - 1)
        }

        objectName: "room-picker-list"
        anchors.top: top.bottom
        anchors.topMargin: Theme.spacingS
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingS
        anchors.rightMargin: Theme.spacingS
        anchors.bottom: errorBox.visible ? errorBox.top : footer.top
        anchors.bottomMargin: Theme.spacingS
        clip: true
        visible: page.ready && page.pickerModel.visibleCount > 0
        model: page.pickerModel
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        Accessible.role: Accessible.List
        Accessible.name: "会话"

        delegate: RoomPickerRow {
            required property int index
            required property string targetRoomId
            required property string targetTitle
            required property string targetPreview
            required property bool targetIsGroup
            required property string targetPhotoUrl
            required property var targetTiles
            required property bool targetSelected

            width: ListView.view.width
            roomId: targetRoomId
            title: targetTitle
            preview: targetPreview
            isGroup: targetIsGroup
            photoUrl: targetPhotoUrl
            avatarTiles: targetTiles
            selected: targetSelected
            tabStop: ListView.isCurrentItem
            enabled: !((ListView.view.model as RoomPickerModel)?.busy ?? true)
            onActivated: (ListView.view.model as RoomPickerModel)?.select(targetRoomId)
            onWalkRequested: key => list.walkFrom(index, key)
            // However the focus came (a click, the program), Tab comes back to this row.
            onActiveFocusChanged: if (activeFocus && ListView.view.currentIndex !== index) ListView.view.currentIndex = index
        }
    }

    Column {
        objectName: "room-picker-empty"
        anchors.centerIn: list
        visible: page.ready && page.pickerModel.visibleCount === 0
        spacing: Theme.spacingS
        Accessible.role: Accessible.StaticText
        Accessible.name: page.ready ? page.pickerModel.emptyText : ""

        PersonPickerIcon {
            objectName: "room-picker-empty-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            kind: "searchOff"
            color: Theme.hintText
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.ready ? page.pickerModel.emptyText : ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
        }
    }

    Rectangle {
        id: errorBox

        objectName: "room-picker-error"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        anchors.bottom: footer.top
        anchors.bottomMargin: Theme.spacingS
        visible: page.ready && page.pickerModel.errorShown
        height: visible ? errorColumn.implicitHeight + 2 * Theme.spacingM : 0
        radius: Theme.radiusM
        color: Theme.errorTint
        border.width: 1
        border.color: "#33d9534f"

        Column {
            id: errorColumn

            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            spacing: 4

            Text {
                width: parent.width
                text: page.ready ? page.pickerModel.errorMessage : ""
                textFormat: Text.PlainText
                color: Theme.error
                wrapMode: Text.Wrap
                font.pixelSize: 14 * Theme.fontScale
                font.weight: Font.DemiBold
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Text {
                width: parent.width
                visible: text !== ""
                text: page.ready ? page.pickerModel.errorDetail : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.pixelSize: 13 * Theme.fontScale
            }

            Text {
                objectName: "room-picker-invalid"
                width: parent.width
                visible: text !== ""
                text: page.ready ? page.pickerModel.invalidLine : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 13 * Theme.fontScale
            }

            RoomPickerButton {
                objectName: "room-picker-drop-invalid"
                visible: page.ready && page.pickerModel.dropOffered
                text: "剔除失效项后重试"
                enabled: !page.busy
                onActivated: if (page.ready) page.pickerModel.dropInvalidAndRetry()
            }
        }
    }

    Row {
        id: footer

        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        spacing: Theme.spacingM

        RoomPickerButton {
            objectName: "room-picker-cancel"
            text: "取消"
            enabled: !page.busy
            onActivated: if (page.ready) page.pickerModel.cancel()
        }

        RoomPickerButton {
            objectName: "room-picker-confirm"
            filled: true
            text: page.ready ? page.pickerModel.confirmLabel : ""
            enabled: page.ready && page.pickerModel.canConfirm
            onActivated: if (page.ready) page.pickerModel.confirm()
        }
    }
}
