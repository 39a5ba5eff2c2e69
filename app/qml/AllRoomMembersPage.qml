import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// Every member of the group, searchable, under the section headers 群主, 管理员 and the
// initial letters of the names' pinyin.
Rectangle {
    id: page

    property QtObject controller
    property RoomInfoState info

    signal back()

    objectName: "all-members-page"
    color: Theme.pageBackground

    AllRoomMembersState {
        id: members

        controller: page.controller
        info: page.info
    }

    RoomMemberPageBar {
        id: bar

        width: parent.width
        title: members.title
        onBack: page.back()
    }

    TextField {
        id: search

        objectName: "all-members-search"
        anchors.top: bar.bottom
        anchors.topMargin: Theme.spacingM
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        placeholderText: "搜索群成员"
        selectByMouse: true
        font.pixelSize: 14 * Theme.fontScale
        Accessible.name: "搜索群成员"
        background: Rectangle {
            radius: Theme.radiusM
            color: Theme.background
            border.width: search.activeFocus ? 2 : 1
            border.color: search.activeFocus ? Theme.primary : Theme.outline
        }
        onTextChanged: members.query = search.text
    }

    ListView {
        id: list

        objectName: "all-members-list"
        anchors.top: search.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: members.rows
        section.property: "section"
        // Each section's heading stands in the delegate of its first row, so a screen reader
        // meets it before the rows it heads (a section delegate comes after them in the tree).
        delegate: Column {
            id: entry

            required property string section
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
            readonly property bool headsSection: entry.ListView.section !== entry.ListView.previousSection

            width: ListView.view ? ListView.view.width : 0

            Rectangle {
                objectName: "all-members-section-" + entry.section
                visible: entry.headsSection && entry.section !== ""
                width: entry.width
                height: visible ? 28 : 0
                color: Theme.pageBackground

                Text {
                    x: Theme.spacingL
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.section
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 12 * Theme.fontScale
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }

            RoomMemberListRow {
                width: entry.width
                color: Theme.background
                rowKey: entry.rowKey
                principal: entry.principal
                name: entry.name
                avatarUrl: entry.avatarUrl
                isAgent: entry.isAgent
                badgeKind: entry.badgeKind
                badgeText: entry.badgeText
                checkable: entry.checkable
                checked: entry.checked
                rowEnabled: entry.rowEnabled
                trailing: entry.trailing
            }
        }
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }
    }

    Text {
        objectName: "all-members-empty"
        visible: members.empty
        anchors.centerIn: list
        text: "没有找到匹配的成员"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
