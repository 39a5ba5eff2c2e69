import QtQuick
import Vandrel

// A state inside a directory list: a spinner or an icon, the text, and maybe "重试". Its text is
// announced when it shows.
Item {
    id: state

    property string text
    property string icon
    property string actionKey

    signal actionRequested()

    implicitHeight: Math.max(52, label.implicitHeight + 2 * Theme.spacingM)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: state.text

    LineIcon {
        id: spinner

        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        visible: state.icon === "spinner"
        width: 18
        height: 18
        kind: "spinner"
        color: Theme.primary
    }

    PersonPickerIcon {
        objectName: "picker-inline-state-icon"
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        visible: state.icon !== "spinner" && state.icon !== ""
        width: 18
        height: 18
        kind: state.icon
        color: state.icon === "error" ? Theme.error : Theme.textSecondary
    }

    Text {
        id: label

        anchors.left: spinner.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: retry.visible ? retry.left : parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        text: state.text
        textFormat: Text.PlainText
        color: state.icon === "error" ? Theme.error : Theme.textSecondary
        wrapMode: Text.Wrap
        font.pixelSize: 13 * Theme.fontScale
    }

    Rectangle {
        id: retry

        objectName: state.actionKey
        visible: state.actionKey !== ""
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: retryText.implicitWidth + 2 * Theme.spacingM
        height: 32
        radius: Theme.radiusS
        color: retryHover.hovered ? Theme.hoverFill : "transparent"
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.primary : Theme.outline
        activeFocusOnTab: visible

        Accessible.role: Accessible.Button
        Accessible.name: "重试"
        Accessible.onPressAction: state.actionRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                state.actionRequested()
                event.accepted = true
            }
        }

        HoverHandler {
            id: retryHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: state.actionRequested()
        }

        Text {
            id: retryText

            anchors.centerIn: parent
            text: "重试"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.DemiBold
        }
    }
}
