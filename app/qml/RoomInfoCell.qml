import QtQuick
import Vandrel

// One cell of the member card: a white block holding one tile; the last column takes what
// rounding the cell width down left over.
Rectangle {
    id: cell

    readonly property RoomInfoGrid body: GridView.view as RoomInfoGrid
    readonly property RoomInfoState info: cell.body ? cell.body.info : null

    required property int index
    required property string kind
    required property string tileKey
    required property string label
    required property string principal
    required property string avatarUrl
    required property bool isAgent
    required property string badgeKind
    required property string badgeText
    required property bool tappable
    required property string accessibleName
    required property bool removeAgentShown
    required property string removeAgentKey
    required property string removeAgentTip

    // The last column takes what the floor of the cell width left over.
    width: !cell.info ? 0 : (cell.index % cell.info.columns) === cell.info.columns - 1
           ? cell.body.cardWidth - cell.body.cellWidth * (cell.info.columns - 1) : cell.body.cellWidth
    height: cell.body ? cell.body.cellHeight : 0
    color: Theme.background

    Component.onCompleted: if (cell.body) cell.body.keepFooterLast()

    RoomInfoTile {
        width: parent.width
        height: parent.height - 14
        kind: cell.kind
        tileKey: cell.tileKey
        label: cell.label
        principal: cell.principal
        avatarUrl: cell.avatarUrl
        isAgent: cell.isAgent
        badgeKind: cell.badgeKind
        badgeText: cell.badgeText
        tappable: cell.tappable
        accessibleName: cell.accessibleName
        removeAgentShown: cell.removeAgentShown
        removeAgentKey: cell.removeAgentKey
        removeAgentTip: cell.removeAgentTip
        onMemberTapped: principal => cell.info.openMemberProfile(principal)
        onRemoveAgentTapped: principal => cell.info.requestRemoveAgent(principal)
        onActionTapped: kind => {
            if (kind === "addMember")
                cell.info.addMembers()
            else if (kind === "removeMembers")
                cell.body.removeMembersRequested()
            else if (kind === "addAgent")
                cell.body.addAgentRequested()
        }
    }
}
