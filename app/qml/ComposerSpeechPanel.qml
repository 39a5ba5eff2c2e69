import QtQuick
import Vandrel

// The composer's form while speech input records or transcribes: on the desktop a white card
// of the card's default height with the row at its foot, elsewhere the compact frosted pill.
Item {
    id: root

    property ComposerSpeechState speechState
    property ChatComposerState composerState
    readonly property bool desktop: root.composerState ? root.composerState.desktop : true

    implicitHeight: root.desktop ? (root.composerState ? root.composerState.defaultDesktopHeight : 148) : pill.implicitHeight

    Rectangle {
        objectName: "desktop-chat-composer"
        anchors.fill: parent
        visible: root.desktop
        radius: 8
        color: Theme.background
        border.width: 1
        border.color: Theme.divider

        ComposerSpeechRow {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.bottomMargin: 8
            speechState: root.speechState
            sendAllowed: root.composerState ? root.composerState.sendAllowed : false
        }
    }

    GlassPanel {
        id: pill

        objectName: "compact-composer-panel"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: !root.desktop
        implicitHeight: 44 + 2 * 8
        recipe: "composer"
        radius: 34
        padding: 8

        ComposerSpeechRow {
            anchors.fill: parent
            speechState: root.speechState
            sendAllowed: root.composerState ? root.composerState.sendAllowed : false
        }
    }
}
