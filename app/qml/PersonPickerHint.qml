import QtQuick
import Vandrel

// A centred hint of the picker's main content: a spinner alone, or an icon, a text and maybe
// the action "重试" (key "picker-retry"). The hint carries its own key.
Item {
    id: hint

    property string text
    property string icon
    property bool spinner: false
    property bool retry: false

    signal retryRequested()

    Accessible.role: hint.spinner ? Accessible.Indicator : Accessible.StaticText
    Accessible.name: hint.spinner ? "正在加载" : hint.text

    LineIcon {
        anchors.centerIn: parent
        visible: hint.spinner
        width: 28
        height: 28
        kind: "spinner"
        color: Theme.primary
    }

    Column {
        visible: !hint.spinner
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
        spacing: Theme.spacingM

        PersonPickerIcon {
            objectName: "picker-hint-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            kind: hint.icon
            color: hint.icon === "error" ? Theme.error : Theme.hintText
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: hint.text
            textFormat: Text.PlainText
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Theme.fontScale
        }

        HomeActionButton {
            objectName: "picker-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: hint.retry
            text: "重试"
            onActivated: hint.retryRequested()
        }
    }
}
