import QtQuick
import Vandrel

// A selected person in the strip: the name (at most 128 pixels, cut with an ellipsis) and a
// remove button.
Rectangle {
    id: chip

    required property int index
    required property string key
    required property string principal
    required property string displayName
    required property bool disabled
    required property string accessibleName

    readonly property PersonPickerSelectedStrip strip: ListView.view as PersonPickerSelectedStrip

    function focusRemove() {
        remove.forceActiveFocus(Qt.TabFocusReason)
    }

    objectName: chip.key
    width: name.width + remove.width + Theme.spacingM + Theme.spacingXs
    height: 32
    radius: 16
    color: Theme.primaryTint

    Text {
        id: name

        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, 128)
        text: chip.displayName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.textPrimary
        font.pixelSize: 13 * Theme.fontScale
    }

    PersonPickerBarAction {
        id: remove

        objectName: "picker-selected-remove:" + chip.principal
        anchors.left: name.right
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        icon: "close"
        label: chip.accessibleName
        enabled: !chip.disabled
        onActivated: {
            if (chip.strip)
                chip.strip.removeAt(chip.index, chip.principal, remove.activeFocus)
        }
    }
}
