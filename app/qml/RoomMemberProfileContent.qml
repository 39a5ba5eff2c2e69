import QtQuick
import Vandrel

// The member profile card's content: the person's card or the agent's. The card is shown once
// it is in the window, which starts its avatar probe. The card shown takes the keyboard as the
// layer opens, so a screen reader tells whose card it is rather than the window beneath; the
// ring marks it there, and Tab goes on to its controls.
Rectangle {
    id: content

    property RoomMemberProfileCard profile: null
    property real cornerRadius: 18
    property bool reducedMotion: false

    readonly property bool human: content.profile !== null && content.profile.humanCard

    implicitHeight: content.human ? humanCard.implicitHeight : agentCard.implicitHeight
    color: "#ffffff"
    radius: content.cornerRadius
    clip: true

    Keys.onEscapePressed: event => {
        if (content.profile)
            content.profile.dismiss()
        event.accepted = true
    }

    RoomMemberHumanCard {
        id: humanCard

        width: content.width
        visible: content.human
        profile: content.human ? content.profile : null
        reducedMotion: content.reducedMotion
        focus: content.human
    }

    RoomAgentProfileCard {
        id: agentCard

        width: content.width
        visible: content.profile !== null && !content.human
        profile: content.human ? null : content.profile
        focus: !content.human
    }

    FocusRing {
        radius: content.cornerRadius
        // The card itself, not one of its controls, which draw their own.
        shown: content.Window.activeFocusItem !== null
               && (content.Window.activeFocusItem === humanCard || content.Window.activeFocusItem === agentCard)
    }

    Component.onCompleted: if (content.profile) content.profile.shown()
    onProfileChanged: if (content.profile) content.profile.shown()
}
