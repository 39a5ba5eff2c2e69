import QtQuick
import Vandrel

// The messaging sidebar under the mode header: the search row with the compose button, the
// section line with the unread toggle and the group filter, and then the conversation list or
// the one state that stands in its place (the load error, loading, no conversations, nothing
// matching). It keeps no state of its own: the shell holds the search, the filters, the menu's
// open state and the list, and takes every choice made here.
Item {
    id: sidebar

    property DesktopShellState shell
    property bool composeDirectAvailable: false
    property bool composeGroupAvailable: false

    signal composeDirectRequested()
    signal composeGroupRequested()

    readonly property DesktopImListModel model: sidebar.shell ? sidebar.shell.imList : null
    readonly property string content: sidebar.model ? sidebar.model.content : "empty"
    // The row a menu was opened for, with its flags as they were then.
    property string menuRowId
    property bool menuRowPinned: false
    property bool menuRowMuted: false

    // Where the row menu stands for a press at `y` (the sidebar's coordinates): inside the
    // window, 4 pixels from its edges. Before its first opening the menu has no height yet: its
    // three entries of 38 and its padding.
    function rowMenuY(y: real, menuHeight: real): real {
        const top = sidebar.mapToItem(null, 0, 0).y
        const windowHeight = sidebar.Window.height
        const h = menuHeight > 0 ? menuHeight : 3 * 38 + 8
        return windowHeight > 0 ? Math.max(4 - top, Math.min(y, windowHeight - top - h - 4)) : y
    }

    objectName: "desktop-im-sidebar"

    Connections {
        target: sidebar.shell

        function onImSearchFocusRequested() {
            searchRow.focusField()
        }
    }

    DesktopImSearchRow {
        id: searchRow

        x: Theme.spacingS + 4
        width: parent.width - 2 * (Theme.spacingS + 4)
        searchOpen: sidebar.shell ? sidebar.shell.imSearchOpen : false
        searchText: sidebar.shell ? sidebar.shell.imSearchText : ""
        composeDirectAvailable: sidebar.composeDirectAvailable
        composeGroupAvailable: sidebar.composeGroupAvailable
        onOpenSearchRequested: sidebar.shell.openImSearch()
        onSearchEdited: text => sidebar.shell.imSearchText = text
        onClearRequested: sidebar.shell.clearImSearchText()
        onCancelRequested: sidebar.shell.cancelImSearch()
        onComposeDirectRequested: sidebar.composeDirectRequested()
        onComposeGroupRequested: sidebar.composeGroupRequested()
    }

    DesktopImSectionLine {
        id: section

        anchors.top: searchRow.bottom
        anchors.topMargin: 2
        x: Theme.spacingS + 4
        width: parent.width - 2 * (Theme.spacingS + 4)
        searchOpen: sidebar.shell ? sidebar.shell.imSearchOpen : false
        readFilter: sidebar.shell ? sidebar.shell.imReadFilter : "all"
        groupFilter: sidebar.shell ? sidebar.shell.imGroupFilter : "all"
        groupMenuOpen: sidebar.shell ? sidebar.shell.imGroupMenuOpen : false
        onEscapePressed: sidebar.shell.handleEscape()
        onReadFilterChosen: filter => sidebar.shell.imReadFilter = filter
        onGroupFilterChosen: filter => {
            sidebar.shell.imGroupFilter = filter
            sidebar.shell.imGroupMenuOpen = false
        }
        onGroupMenuToggled: open => sidebar.shell.imGroupMenuOpen = open
    }

    Item {
        id: body

        anchors.top: section.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        width: parent.width

        DesktopImError {
            visible: sidebar.content === "error"
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingL
            detail: sidebar.model ? sidebar.model.errorText : ""
            retryAvailable: sidebar.shell ? sidebar.shell.retryRoomsAvailable : false
            onRetryRequested: sidebar.shell.retryRooms()
        }

        Column {
            objectName: "desktop-im-loading"
            visible: sidebar.content === "loading"
            anchors.centerIn: parent
            spacing: Theme.spacingS
            Accessible.role: Accessible.StaticText
            Accessible.name: "正在加载消息…"

            LineIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Theme.iconM
                height: Theme.iconM
                kind: "spinner"
                color: Theme.primary
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "正在加载消息…"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 13 * Theme.fontScale
                Accessible.ignored: true
            }
        }

        Text {
            objectName: "desktop-im-empty"
            visible: sidebar.content === "empty"
            anchors.centerIn: parent
            text: "还没有会话"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        DesktopImFilterEmpty {
            visible: sidebar.content === "filterEmpty"
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingL
            text: sidebar.model ? sidebar.model.filterEmptyText : ""
            onClearRequested: sidebar.shell.clearImFilters()
        }

        DesktopImListView {
            id: list

            visible: sidebar.content === "list"
            anchors.fill: parent
            model: sidebar.model
            selectedRowId: sidebar.shell ? sidebar.shell.selectedMessageRowId : ""
            menuAvailable: sidebar.shell ? sidebar.shell.roomSettingsAvailable : false
            delegate: DesktopImRow {}
            onRowChosen: rowId => sidebar.shell.selectMessage(rowId)
            onRowMenuRequested: (rowId, pinned, muted, x, y) => {
                sidebar.menuRowId = rowId
                sidebar.menuRowPinned = pinned
                sidebar.menuRowMuted = muted
                const at = list.mapToItem(sidebar, x, y)
                rowMenu.x = Math.min(at.x, sidebar.width - rowMenu.width - 4)
                rowMenu.y = sidebar.rowMenuY(at.y, rowMenu.height)
                rowMenu.open()
            }
        }
    }

    ModalLayer {
        id: rowMenu

        objectName: "desktop-im-row-menu"
        padding: 4
        // Inside the window near its foot, as the history menu stays (the list of a 640-pixel
        // window ends below where a menu opened at its last rows would).
        onOpened: rowMenu.y = sidebar.rowMenuY(rowMenu.y, rowMenu.height)

        background: Rectangle {
            implicitWidth: 154
            radius: Theme.radiusM
            color: Theme.background
            border.width: 1
            border.color: Theme.outline
        }

        contentItem: DesktopImRowMenuContent {
            pinned: sidebar.menuRowPinned
            muted: sidebar.menuRowMuted
            onChosen: item => {
                rowMenu.close()
                if (item === "pin")
                    sidebar.shell.setRoomPinned(sidebar.menuRowId, !sidebar.menuRowPinned)
                else if (item === "mute")
                    sidebar.shell.setRoomMuted(sidebar.menuRowId, !sidebar.menuRowMuted)
                else
                    sidebar.shell.hideRoom(sidebar.menuRowId)
            }
        }
    }
}
