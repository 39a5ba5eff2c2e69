import QtQuick
import Vandrel

// The renderers' waiting and failure view: a spinner with "正在检查预览" while a file is being
// read, opened or decoded, an error mark with "预览失败，可下载原件" when it cannot be shown,
// and "此格式暂不支持预览" for a kind no renderer takes. A stand-in, with the same texts and
// layout, for the preview surface's own status view until that view is in the module; it is
// then the one place to swap.
Item {
    id: root

    // "checking", "failed" or "unsupported".
    property string phase: "checking"

    readonly property bool busy: root.phase === "checking"
    readonly property string text: root.phase === "failed" ? "预览失败，可下载原件"
                                  : root.phase === "unsupported" ? "此格式暂不支持预览"
                                  : "正在检查预览"

    Accessible.role: Accessible.StaticText
    Accessible.name: root.text
    Accessible.description: root.busy ? "正在加载" : ""

    Column {
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 48)
        spacing: 12

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.busy ? 30 : 34
            height: width

            LineIcon {
                objectName: "artifact-renderer-status-symbol"
                anchors.fill: parent
                kind: root.busy ? "spinner" : root.phase === "unsupported" ? "eyeOff" : "error"
                running: root.busy
                color: root.busy ? Theme.primaryDeep : Theme.textSecondary
            }
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.text
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
        }
    }
}
