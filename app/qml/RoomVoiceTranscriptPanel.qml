import QtQuick
import Vandrel

// The transcript under a voice bubble, at most 360 wide (300 on the mobile page): "转写生成中…"
// with a spinner while it is fetched or pending, the text ("未识别到文字" when blank), "转写失败"
// with "重试" where a retry is offered, or "暂时无法获取转写".
Item {
    id: panel

    property bool mine: false
    property bool desktop: true
    property bool fetching: false
    property bool failed: false
    property string status
    property string text
    property bool retryOffered: false
    property string retryKey

    readonly property string form: panel.fetching || panel.status === "pending" ? "pending"
                                 : panel.status === "ok" ? "text"
                                 : panel.failed || panel.status === "failed" ? "failed"
                                 : "unavailable"
    readonly property real widest: panel.desktop ? 360 : 300

    signal retryRequested()

    implicitWidth: Math.min(panel.widest, row.implicitWidth + 20)
    implicitHeight: row.implicitHeight + 16
    Accessible.role: Accessible.StaticText
    Accessible.name: panel.form === "text" ? body.text : panel.form === "pending" ? "转写生成中…"
                   : panel.form === "failed" ? "转写失败" : "暂时无法获取转写"

    RoomBubbleBackground {
        anchors.fill: parent
        mine: panel.mine
        radius: 16
        tightRadius: 16
        fillColor: panel.mine ? (panel.desktop ? "#f1f1f2" : "#29d97757") : "#b8ffffff"
        borderColor: panel.mine ? "#2ed97757" : "#121f1d1a"
        borderWidth: panel.mine && panel.desktop ? 0 : 1
    }

    Row {
        id: row

        x: 10
        y: 8
        spacing: 6

        RoomIcon {
            visible: panel.form === "pending"
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            kind: "spinner"
            color: "#c25e3f"
        }

        Text {
            id: body

            objectName: "room-voice-transcript-text"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, panel.widest - 20)
            text: panel.form === "pending" ? "转写生成中…"
                : panel.form === "text" ? (panel.text.trim() === "" ? "未识别到文字" : panel.text.trim())
                : panel.form === "failed" ? "转写失败" : "暂时无法获取转写"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            // 1.6 times the type size: a proportional height would multiply the font's own line
            // spacing, which for the CJK faces is already near 1.45 of it.
            lineHeightMode: panel.form === "text" ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: panel.form === "text" ? 1.6 * font.pixelSize : 1
            color: panel.form === "failed" ? "#ff5f57" : panel.form === "text" ? "#333333" : Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
        }

        PressSurface {
            objectName: panel.retryKey
            visible: panel.form === "failed" && panel.retryOffered
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(36, retryLabel.implicitWidth + 8)
            height: Math.max(28, retryLabel.implicitHeight)
            radius: 6
            color: "transparent"
            Accessible.name: "重试"
            onActivated: panel.retryRequested()

            Text {
                id: retryLabel

                anchors.centerIn: parent
                text: "重试"
                textFormat: Text.PlainText
                color: "#c25e3f"
                font.pixelSize: 12 * Theme.fontScale
                font.weight: Font.DemiBold
            }
        }
    }
}
