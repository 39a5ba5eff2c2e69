import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The mention panel over the composer: a white rounded card, at most 336 high, with its title
// ("群成员" or "选择 Agent") and the candidates in 52 px rows, or "无匹配成员". The highlighted row
// follows the keys and is kept in view.
Item {
    id: panel

    property RoomComposerSession session: null
    readonly property var items: panel.session ? panel.session.mentionItems : []
    readonly property int highlight: panel.session ? panel.session.mentionHighlight : 0

    objectName: "room-mention-panel"
    implicitHeight: Math.min(336, title.height + (panel.items.length === 0 ? 44 : panel.items.length * 52 + 12))
    Accessible.role: Accessible.List
    Accessible.name: title.text

    // The card's soft shadow.
    Rectangle {
        x: 0
        y: 2
        width: parent.width
        height: parent.height
        radius: 14
        color: "#1a000000"
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "#ffffff"
        border.width: 1
        border.color: "#121f1d1a"
    }

    Text {
        id: title

        x: 14
        width: parent.width - 28
        height: 34
        verticalAlignment: Text.AlignBottom
        bottomPadding: 4
        text: panel.session ? panel.session.mentionPanelTitle : ""
        textFormat: Text.PlainText
        color: "#767676"
        font.pixelSize: 12 * Theme.fontScale
        font.weight: Font.DemiBold
    }

    Text {
        objectName: "room-mention-empty"
        visible: panel.items.length === 0
        anchors.top: title.bottom
        x: 14
        height: 40
        verticalAlignment: Text.AlignVCenter
        text: "无匹配成员"
        textFormat: Text.PlainText
        color: "#9a9a9a"
        font.pixelSize: 14 * Theme.fontScale
    }

    ListView {
        id: list

        objectName: "room-mention-list"
        visible: panel.items.length > 0
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        topMargin: 6
        bottomMargin: 6
        model: panel.items
        currentIndex: panel.highlight
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: RoomMentionItem {
            width: ListView.view.width
            highlighted: ListView.isCurrentItem
            onChosen: index => panel.session.selectMention(index)
        }
    }

    // Rows are 52 high under a 6 px padding: the highlighted one is brought into view.
    function reveal() {
        const top = panel.highlight * 52
        const viewTop = list.contentY + list.topMargin
        if (top < viewTop)
            list.contentY = top - list.topMargin
        else if (top + 52 > list.contentY + list.height - list.bottomMargin)
            list.contentY = top + 52 - list.height + list.bottomMargin
    }

    onHighlightChanged: panel.reveal()
}
