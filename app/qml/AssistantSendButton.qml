import QtQuick
import Vandrel

// The composer's send button, a 36 px circle in a 44 px target: while a reply is in flight a
// small white square on the dark circle that stops it; otherwise an upward arrow, white on the
// dark circle when a question may go and grey on a light circle when not.
PressSurface {
    id: root

    property bool stopping: false
    readonly property bool lit: root.stopping || root.enabled

    implicitWidth: 44
    implicitHeight: 44
    radius: 22
    color: "transparent"

    Accessible.name: root.stopping ? "停止生成" : "发送（Enter）"

    Rectangle {
        objectName: "assistant-send-face"
        anchors.centerIn: parent
        width: 36
        height: 36
        radius: 18
        color: root.lit ? Theme.textPrimary : Theme.disabledFill

        AssistantPaneGlyph {
            anchors.centerIn: parent
            width: root.stopping ? 22 : 20
            height: width
            kind: root.stopping ? "stop" : "arrowUp"
            color: root.lit ? "#FFFFFF" : Theme.hintText
        }
    }
}
