import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The members of a removal or transfer page, one row each, chosen through the page's state. Where
// one member is chosen rather than several, the rows are radio buttons to a screen reader, not
// check boxes.
ListView {
    id: list

    property RoomMemberCommandPage pageState
    property bool singleChoice: false

    clip: true
    model: list.pageState ? list.pageState.rows : null
    delegate: RoomMemberListRow {
        id: memberRow

        readonly property RoomMemberCommandList owner: memberRow.ListView.view as RoomMemberCommandList

        width: memberRow.owner ? memberRow.owner.width : 0
        Accessible.role: !memberRow.checkable ? Accessible.StaticText
                                              : (memberRow.owner && memberRow.owner.singleChoice ? Accessible.RadioButton
                                                                                                 : Accessible.CheckBox)
        onToggled: principal => {
            if (memberRow.owner && memberRow.owner.pageState)
                memberRow.owner.pageState.toggle(principal)
        }
    }
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }
}
