import QtQuick
import Vandrel

// The mobile bar's hold-to-talk button: 44 px high, corner radius 11. It takes every pointer
// that lands on it and tells the composer of each by its id; the composer decides what the
// gesture means.
Rectangle {
    id: root

    property ComposerVoiceState voiceState
    readonly property bool held: root.voiceState ? root.voiceState.holdPressed : false

    objectName: "mobile-voice-hold"
    implicitHeight: 44
    radius: 11
    color: root.held ? Qt.rgba(0xD9 / 255, 0x77 / 255, 0x57 / 255, 0.14) : Theme.hoverFill

    Behavior on color {
        ColorAnimation {
            duration: 120
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: label.text

    Text {
        id: label

        anchors.centerIn: parent
        text: root.voiceState ? root.voiceState.holdText : "按住 说话"
        textFormat: Text.PlainText
        color: root.held ? Theme.primary : Theme.textPrimary
        font.pixelSize: 15 * Theme.fontScale
        font.weight: Font.DemiBold

        Behavior on color {
            ColorAnimation {
                duration: 120
            }
        }
    }

    // The mouse is one pointer of its own (MultiPointTouchArea's stand-in point for the mouse
    // is never freed in Qt 6.4).
    MouseArea {
        anchors.fill: parent
        onPressed: mouse => root.voiceState.pointerDown(-1, mouse.y)
        onPositionChanged: mouse => root.voiceState.pointerMove(-1, mouse.y)
        onReleased: root.voiceState.pointerUp(-1)
        onCanceled: root.voiceState.pointerCancel(-1)
    }

    MultiPointTouchArea {
        anchors.fill: parent
        mouseEnabled: false
        maximumTouchPoints: 5
        onPressed: touchPoints => {
            for (const point of touchPoints)
                root.voiceState.pointerDown(point.pointId, point.y)
        }
        onUpdated: touchPoints => {
            for (const point of touchPoints)
                root.voiceState.pointerMove(point.pointId, point.y)
        }
        onReleased: touchPoints => {
            for (const point of touchPoints)
                root.voiceState.pointerUp(point.pointId)
        }
        onCanceled: touchPoints => {
            for (const point of touchPoints)
                root.voiceState.pointerCancel(point.pointId)
        }
    }
}
