import QtQuick
import Vandrel

// The composer's form while speech input records or transcribes, and the compact form: on the
// desktop a white card of the card's default height with the row at its foot; elsewhere the
// compact frosted pill, holding the recording or transcribing row, or in the idle phase the
// compact row.
Item {
    id: root

    property ComposerSpeechState speechState
    property ChatComposerState composerState
    property string hintText
    property color hintColor: Theme.composerGlyphGrey
    property color mutedColor: Theme.hintText
    readonly property bool desktop: root.composerState ? root.composerState.desktop : true
    readonly property bool speechActive: root.speechState ? root.speechState.phase !== "idle" : false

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
            mutedColor: root.mutedColor
        }
    }

    GlassPanel {
        id: pill

        objectName: "compact-composer-panel"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: !root.desktop
        implicitHeight: (root.speechActive ? 44 : compactRow.implicitHeight) + 2 * 8
        recipe: "composer"
        radius: 34
        padding: 8

        Item {
            anchors.fill: parent

            ComposerSpeechRow {
                anchors.fill: parent
                visible: root.speechActive
                speechState: root.speechState
                sendAllowed: root.composerState ? root.composerState.sendAllowed : false
                mutedColor: root.mutedColor
            }

            ComposerCompactRow {
                id: compactRow

                anchors.fill: parent
                visible: !root.speechActive
                active: pill.visible && root.visible && !root.speechActive
                composerState: root.composerState
                speechState: root.speechState
                hintText: root.hintText
                hintColor: root.hintColor
                mutedColor: root.mutedColor
            }
        }
    }
}
