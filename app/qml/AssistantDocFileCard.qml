import QtQuick
import Vandrel

// The card of a document in an assistant answer: its type badge, name and status, tinted by the
// download's tone, with the action symbol at the end; the whole card is one tap target unless
// the user may not download the file. The conversation view gives the document and its
// download snapshot; what a tap does is the host's.
//
// Drawn here as a plain frame until the shared download-only artifact card is in the program;
// the texts, tone, key and tap rule are already the card's own.
Rectangle {
    id: root

    property string docId
    property string name
    property string mime
    property real size
    // "idle", "downloading", "ready" or "failed"; the failure by name, empty for none.
    property string phase: "idle"
    property real receivedBytes
    // -1 while unknown.
    property real totalBytes: -1
    property string failure
    readonly property AssistantDocCardState cardState: card
    readonly property color toneColor: card.tone === "success" ? "#1B7F2E"
                                       : card.tone === "error" ? "#C0362C" : "#666666"

    signal tapped()

    objectName: card.cardKey
    implicitWidth: 360
    implicitHeight: 68
    radius: 12
    color: Theme.background
    border.width: root.activeFocus ? 2 : 1
    border.color: root.activeFocus ? Theme.primary : Theme.divider
    activeFocusOnTab: card.tappable

    Accessible.role: Accessible.Button
    Accessible.name: "文件 " + card.name + "，" + card.statusText
    Accessible.onPressAction: if (card.tappable) root.tapped()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (card.tappable)
                root.tapped()
            event.accepted = true
        }
    }

    AssistantDocCardState {
        id: card

        docId: root.docId
        name: root.name
        mime: root.mime
        size: root.size
        phase: root.phase
        receivedBytes: root.receivedBytes
        totalBytes: root.totalBytes
        failure: root.failure
    }

    TapHandler {
        enabled: card.tappable
        onTapped: root.tapped()
    }

    Rectangle {
        id: badge

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 38
        radius: 8
        color: Theme.primaryTint

        Text {
            anchors.centerIn: parent
            text: card.badgeText
            color: Theme.primary
            font.pixelSize: 9.5 * Theme.fontScale
            font.weight: Font.Bold
        }
    }

    Column {
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: action.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            width: parent.width
            text: card.name
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.DemiBold
        }

        Text {
            objectName: "artifact-download-only-status"
            width: parent.width
            text: card.statusText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.toneColor
            font.pixelSize: 11.5 * Theme.fontScale
        }

        Rectangle {
            objectName: "artifact-download-only-progress"
            visible: card.tone === "progress"
            width: parent.width
            height: 3
            radius: 1.5
            color: Theme.primaryTint

            Rectangle {
                width: parent.width * (card.progress >= 0 ? card.progress : 0.3)
                height: parent.height
                radius: 1.5
                color: Theme.primary
            }
        }
    }

    Item {
        id: action

        objectName: "artifact-download-only-action"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44

        AssistantPaneGlyph {
            anchors.centerIn: parent
            visible: card.tone !== "progress"
            width: 20
            height: 20
            kind: card.tone === "success" ? "folderOpen" : card.tone === "error" ? "error" : "download"
            color: card.tone === "neutral" ? (card.tappable ? "#C25E3F" : "#9A9A9A") : root.toneColor
        }

        LineIcon {
            anchors.centerIn: parent
            visible: card.tone === "progress"
            width: 18
            height: 18
            kind: "spinner"
            color: Theme.primary
        }
    }
}
