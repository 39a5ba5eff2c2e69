import QtQuick
import Vandrel

// The sender's avatar beside a message: a 44 × 44 box with the avatar centred, 36 px on the
// desktop and 34 px on the mobile page; an agent's own face for an agent, else the person's
// photo or initial. When tappable it opens the sender's profile card.
Item {
    id: root

    property bool tappable: false
    property bool agent: false
    property string name
    property string avatarUrl
    property bool desktop: true

    implicitWidth: 44
    implicitHeight: 44
    activeFocusOnTab: root.tappable
    Accessible.role: root.tappable ? Accessible.Button : Accessible.Graphic
    Accessible.name: root.name
    Accessible.onPressAction: if (root.tappable) root.activated()

    signal activated()

    Keys.onPressed: event => {
        if (root.tappable && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                              || event.key === Qt.Key_Space)) {
            root.activated()
            event.accepted = true
        }
    }

    ExclusiveTapHandler {
        enabled: root.tappable
        onTapped: root.activated()
    }

    HoverHandler {
        enabled: root.tappable
        cursorShape: Qt.PointingHandCursor
    }

    AgentAvatar {
        visible: root.agent
        anchors.centerIn: parent
        width: root.desktop ? 36 : 34
        height: width
        kind: "claude"
        avatarUrl: root.avatarUrl
    }

    RoomAvatar {
        visible: !root.agent
        anchors.centerIn: parent
        width: root.desktop ? 36 : 34
        height: width
        title: root.name
        isGroup: false
        photoUrl: root.avatarUrl
    }

    FocusRing {
        radius: 10
        shown: root.activeFocus
    }
}
