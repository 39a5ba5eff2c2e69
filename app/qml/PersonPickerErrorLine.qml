import QtQuick
import Vandrel

// The picker's error line: an error icon and the text, in the error colour on its tint.
Rectangle {
    id: line

    property string text

    objectName: "picker-error-line"
    implicitHeight: Math.max(36, label.implicitHeight + 2 * Theme.spacingS)
    radius: Theme.radiusS
    color: Theme.errorTint
    Accessible.role: Accessible.AlertMessage
    Accessible.name: line.text

    PersonPickerIcon {
        id: icon

        objectName: "picker-error-icon"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        kind: "error"
        color: Theme.error
    }

    Text {
        id: label

        anchors.left: icon.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: line.text
        textFormat: Text.PlainText
        color: Theme.error
        wrapMode: Text.Wrap
        font.pixelSize: 13 * Theme.fontScale
    }
}
