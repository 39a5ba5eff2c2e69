import QtQuick
import Vandrel

// The animated bars of a recording: nine bars 3.5 px wide, 4 px apart, in the given colour. A
// value t runs from 0 to 1 every 900 ms; bar i swings with the phase p = ((t + i / 9) mod 1) *
// 2 - 1 between 0.45 and 1 of its base height (8, 16, 24, 14, 20, 10, 18, 12, 22 px), plus 6 px.
Item {
    id: root

    property color color: Theme.primary
    property bool animating: visible
    property real t: 0

    objectName: "composer-voice-waveform"
    implicitWidth: 9 * 3.5 + 8 * 4
    implicitHeight: 30

    Accessible.ignored: true

    NumberAnimation {
        target: root
        property: "t"
        from: 0
        to: 1
        duration: 900
        loops: Animation.Infinite
        running: root.animating
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 8
            step: 0
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 16
            step: 1
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 24
            step: 2
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 14
            step: 3
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 20
            step: 4
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 10
            step: 5
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 18
            step: 6
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 12
            step: 7
            t: root.t
            color: root.color
        }

        ComposerWaveformBar {
            anchors.verticalCenter: parent.verticalCenter
            base: 22
            step: 8
            t: root.t
            color: root.color
        }
    }
}
