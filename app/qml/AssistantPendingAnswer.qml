import QtQuick
import Vandrel

// An answer still awaited: a small accent spinner (a still hourglass where motion is reduced)
// and "正在分析…".
Row {
    id: pending

    property bool reducedMotion: false

    spacing: 8

    LineIcon {
        objectName: "assistant-pending-spinner"
        anchors.verticalCenter: parent.verticalCenter
        visible: !pending.reducedMotion
        width: 16
        height: 16
        kind: "spinner"
        color: Theme.primaryDeep
    }

    AssistantIcon {
        objectName: "assistant-pending-hourglass"
        anchors.verticalCenter: parent.verticalCenter
        visible: pending.reducedMotion
        width: 16
        height: 16
        kind: "hourglass"
        color: Theme.primaryDeep
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "正在分析…"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 15 * Theme.fontScale
        Accessible.ignored: true
    }
}
