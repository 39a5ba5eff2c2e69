import QtQuick
import Vandrel

// The picker's create or add action: its text, or a spinner (key "picker-submit-loading") while
// a submission runs; filled in the accent colour when it can act, muted when it cannot.
Rectangle {
    id: button

    property string text
    property string label
    property bool busy: false

    signal activated()

    implicitWidth: Math.max(88, caption.implicitWidth + 2 * Theme.spacingXl)
    implicitHeight: 40
    radius: Theme.radiusM
    color: button.enabled || button.busy ? (tap.pressed ? Theme.primaryDeep : Theme.primary) : Theme.disabledFill
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primaryDeep
    activeFocusOnTab: button.enabled

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.onPressAction: if (button.enabled) button.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (button.enabled)
                button.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    ExclusiveTapHandler {
        id: tap

        enabled: button.enabled
        onTapped: button.activated()
    }

    Text {
        id: caption

        anchors.centerIn: parent
        visible: !button.busy
        text: button.text
        textFormat: Text.PlainText
        color: button.enabled ? Theme.onPrimary : Theme.hintText
        font.pixelSize: 15 * Theme.fontScale
        font.weight: Font.DemiBold
    }

    LineIcon {
        objectName: "picker-submit-loading"
        anchors.centerIn: parent
        visible: button.busy
        width: 18
        height: 18
        kind: "spinner"
        color: Theme.onPrimary
    }
}
