import QtQuick
import Vandrel

// How the directory's resolve of the selection stands: a spinner while it runs, an error (with
// "重试" when asking again can help) or a note. Its text is announced when it changes.
Rectangle {
    id: banner

    property string text
    // "spinner", "error" or "info".
    property string style
    property bool retry: false

    signal retryRequested()

    implicitHeight: Math.max(40, label.implicitHeight + 2 * Theme.spacingS)
    radius: Theme.radiusS
    color: banner.style === "error" ? Theme.errorTint : Theme.pageBackground
    Accessible.role: Accessible.AlertMessage
    Accessible.name: banner.text

    LineIcon {
        id: spinner

        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        visible: banner.style === "spinner"
        width: 16
        height: 16
        kind: "spinner"
        color: Theme.primary
    }

    PersonPickerIcon {
        objectName: "picker-banner-icon"
        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        visible: banner.style !== "spinner"
        width: 16
        height: 16
        kind: banner.style === "error" ? "error" : "info"
        color: banner.style === "error" ? Theme.error : Theme.textSecondary
    }

    Text {
        id: label

        anchors.left: spinner.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: retryButton.visible ? retryButton.left : parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: banner.text
        textFormat: Text.PlainText
        color: banner.style === "error" ? Theme.error : Theme.textSecondary
        wrapMode: Text.Wrap
        font.pixelSize: 13 * Theme.fontScale
    }

    Text {
        id: retryButton

        objectName: "picker-resolve-retry"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        visible: banner.retry
        text: "重试"
        textFormat: Text.PlainText
        color: Theme.primary
        font.pixelSize: 13 * Theme.fontScale
        font.weight: Font.DemiBold
        activeFocusOnTab: visible
        font.underline: activeFocus

        Accessible.role: Accessible.Button
        Accessible.name: "重试"
        Accessible.onPressAction: banner.retryRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                banner.retryRequested()
                event.accepted = true
            }
        }

        ExclusiveTapHandler {
            onTapped: banner.retryRequested()
        }
    }
}
