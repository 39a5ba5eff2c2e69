import QtQuick
import Vandrel

// One shared agent: its avatar by runtime kind, the name, the runtime label and a chevron.
Rectangle {
    id: row

    required property int index
    required property string key
    required property string displayName
    required property string avatarUrl
    required property string runtimeKind
    required property string runtimeLabel

    readonly property AgentPickerListView list: ListView.view as AgentPickerListView
    readonly property bool active: row.list !== null && row.list.agentModel !== null && row.list.agentModel.enabled

    objectName: row.key
    width: row.list ? row.list.width : 0
    height: 64
    color: hover.hovered && row.active ? Theme.hoverFill : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    opacity: row.active ? 1 : 0.6
    activeFocusOnTab: row.active

    Accessible.role: Accessible.Button
    Accessible.name: row.displayName
    Accessible.description: row.runtimeLabel
    Accessible.onPressAction: row.choose()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            row.choose()
            event.accepted = true
        }
    }

    function choose() {
        if (row.active)
            row.list.agentModel.choose(row.index)
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        onTapped: row.choose()
    }

    AgentAvatar {
        id: avatar

        objectName: "shared-agent-avatar"
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        kind: row.runtimeKind
        avatarUrl: row.avatarUrl
    }

    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: chevron.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            text: row.displayName
            textFormat: Text.PlainText
            color: Theme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15 * Theme.fontScale
        }

        Text {
            width: parent.width
            text: row.runtimeLabel
            textFormat: Text.PlainText
            color: Theme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    PersonPickerIcon {
        id: chevron

        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        kind: "chevronRight"
        color: Theme.hintText
    }
}
