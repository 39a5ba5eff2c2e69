import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A play/pause or mute button of the video player's bar, 46 × 46: white, or white at 38 %
// and without effect while the video loads or has failed (`active` false).
AbstractButton {
    id: root

    property string glyph
    property string label
    property bool active: true

    implicitWidth: 46
    implicitHeight: 46
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: root.label

    // A tip of its own: the shared one takes its text when the pointer comes and keeps it
    // through its delay, so a press right away (play, then pause) showed the word of before.
    PlainToolTip {
        visible: root.hovered
        delay: 600
        text: root.label
    }

    background: Rectangle {
        radius: width / 2
        color: root.active && root.down ? "#33FFFFFF" : root.active && root.hovered ? "#1FFFFFFF" : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: "white"
    }

    contentItem: Item {
        RoomVideoIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            kind: root.glyph
            color: root.active ? "white" : "#61FFFFFF"
        }
    }
}
