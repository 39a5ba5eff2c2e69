import QtQuick
import QtQuick.Window
import Vandrel

// The mobile recording overlay: a dark card in the middle of the window, above everything,
// that lets every pointer through to the hold-to-talk button. The waveform turns red and the
// hint says so once releasing would cancel.
Item {
    id: root

    property ComposerVoiceState voiceState
    readonly property bool armed: root.voiceState ? root.voiceState.holdCancelArmed : false

    parent: root.Window.contentItem
    anchors.fill: parent
    z: 1000
    visible: root.voiceState ? root.voiceState.overlayVisible : false

    Rectangle {
        objectName: "mobile-voice-recording-overlay"
        anchors.centerIn: parent
        width: 168
        height: column.implicitHeight + 2 * 18
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.9)

        Accessible.role: Accessible.Grouping
        Accessible.name: root.voiceState ? root.voiceState.overlayLabel : ""

        Column {
            id: column

            anchors.centerIn: parent
            width: parent.width - 2 * 20
            spacing: 0

            ComposerWaveform {
                anchors.horizontalCenter: parent.horizontalCenter
                color: root.armed ? Theme.error : "white"
                animating: root.visible
            }

            Item {
                width: 1
                height: 12
            }

            ComposerVoiceElapsed {
                anchors.horizontalCenter: parent.horizontalCenter
                voiceState: root.voiceState
                color: "white"
            }

            Item {
                width: 1
                height: 8
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.voiceState ? root.voiceState.overlayHint : ""
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 12 * Theme.fontScale
            }
        }
    }
}
