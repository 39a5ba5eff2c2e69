import QtQuick
import Vandrel

// One row of the history list: a group label ("今天", "近 7 天", "更早") or a conversation's
// tile, as the history's row map says.
Item {
    id: row

    required property var modelData
    readonly property DesktopHistoryListView view: ListView.view as DesktopHistoryListView
    readonly property bool isLabel: row.modelData.kind === "label"

    function takeKeyboard() {
        if (!row.isLabel)
            tile.forceActiveFocus(Qt.OtherFocusReason)
    }

    width: row.view ? row.view.width : 0
    height: row.isLabel ? groupLabel.implicitHeight : 32

    Text {
        id: groupLabel

        objectName: "desktop-assistant-history-group"
        visible: row.isLabel
        leftPadding: 18
        topPadding: Theme.spacingL
        bottomPadding: 6
        text: row.isLabel ? row.modelData.title : ""
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    DesktopHistoryTile {
        id: tile

        visible: !row.isLabel
        x: Theme.spacingS
        width: row.width - 2 * Theme.spacingS
        conversationId: row.isLabel ? "" : row.modelData.conversationId
        title: row.isLabel ? "" : row.modelData.title
        dateText: row.isLabel ? "" : row.modelData.dateText
        selected: !row.isLabel && row.modelData.selected
        menuOpen: row.view !== null && row.view.menuConversationId !== ""
                  && row.view.menuConversationId === tile.conversationId
        onActivated: {
            if (row.view)
                row.view.tileChosen(tile.conversationId)
        }
        onMenuRequested: at => {
            if (row.view)
                row.view.tileMenuRequested(tile.conversationId, tile.title, at)
        }
    }
}
