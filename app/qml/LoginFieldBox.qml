import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A sign-in field with its leading icon; `field` is the text input inside.
Rectangle {
    id: box

    property alias field: input
    property string icon

    height: Theme.hitTarget + Theme.spacingXs
    radius: Theme.radiusM
    color: Theme.background
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? Theme.primary : Theme.divider

    LineIcon {
        id: leadingIcon

        objectName: "login-field-icon"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconM
        height: Theme.iconM
        kind: box.icon
        color: Theme.textSecondary
    }

    TextField {
        id: input

        anchors.left: leadingIcon.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        background: null
        color: Theme.textPrimary
        placeholderTextColor: Theme.textSecondary
        selectionColor: Theme.selection
        font.pixelSize: Theme.fontSize(15)
        leftPadding: 0
    }
}
