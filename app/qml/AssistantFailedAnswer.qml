import QtQuick
import Vandrel

// An answer that failed: its failure text beside a red error icon on a grey card, and, for a
// failure the controller can retry, "重试" under it.
Rectangle {
    id: card

    property string text
    property bool retryOffered: false

    signal retryRequested()

    // From the text's unwrapped width, so a long text wraps at the width the card is given.
    implicitWidth: Math.max(18 + 8 + failureText.implicitWidth, retryButton.visible ? retryButton.implicitWidth : 0) + 28
    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: "#FFF1F1F2"
    border.width: 1
    border.color: "#FFE2E2E4"

    Column {
        id: column

        x: 14
        y: 14
        width: card.width - 28
        spacing: 6

        Row {
            id: row

            spacing: 8

            AssistantIcon {
                objectName: "assistant-failure-icon"
                y: 3
                width: 18
                height: 18
                kind: "error"
                color: Theme.error
            }

            Text {
                id: failureText

                objectName: "assistant-failure-text"
                width: Math.min(implicitWidth, column.width - 26)
                text: card.text
                textFormat: Text.PlainText
                color: "#FF383838"
                font.pixelSize: 15 * Theme.fontScale
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        AssistantTextButton {
            id: retryButton

            objectName: "assistant-retry-button"
            visible: card.retryOffered
            icon: "refresh"
            label: "重试"
            hint: "重试回答"
            onActivated: card.retryRequested()
        }
    }
}
