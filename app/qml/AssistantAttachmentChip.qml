import QtQuick
import Vandrel

// One attachment of the unsent question: 248 px wide, white with a thin border and 12 px
// corners; the file symbol, the name over its size and status (red once failed), a thin accent
// bar while it uploads, a retry button for a retriable failure and the remove (or cancel)
// button. For accessibility it is one container named after the file and its status.
Rectangle {
    id: root

    required property string draftId
    required property string chipKey
    required property string name
    required property string detail
    required property string statusText
    required property bool failed
    required property bool busy
    required property real progress
    required property bool retriable
    required property string removeLabel
    required property string accessibleName
    property bool actionsEnabled: true

    signal removeRequested(string draftId)
    signal retryRequested(string draftId)

    objectName: root.chipKey
    width: 248
    height: 60
    radius: 12
    color: Theme.background
    border.width: 1
    border.color: Theme.divider

    Accessible.role: Accessible.Grouping
    Accessible.name: root.accessibleName

    AssistantPaneGlyph {
        id: symbol

        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        kind: "file"
        color: Theme.textSecondary
        Accessible.ignored: true
    }

    Column {
        anchors.left: symbol.right
        anchors.leftMargin: 8
        anchors.right: buttons.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            width: parent.width
            text: root.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }

        Text {
            objectName: "assistant-attachment-status"
            width: parent.width
            text: root.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.failed ? "#FF5F57" : Theme.textSecondary
            font.pixelSize: 11 * Theme.fontScale
            Accessible.ignored: true
        }

        Item {
            width: parent.width
            height: root.busy ? 6 : 0
            visible: root.busy

            Rectangle {
                objectName: "assistant-attachment-progress"
                y: 4
                width: parent.width
                height: 2
                color: Theme.primaryTint

                Rectangle {
                    id: fill

                    property real sweep

                    height: parent.height
                    color: Theme.primary
                    width: root.progress >= 0 ? parent.width * root.progress : parent.width * 0.3
                    x: root.progress >= 0 ? 0 : (parent.width - width) * fill.sweep

                    SequentialAnimation {
                        running: root.busy && root.progress < 0 && root.visible
                        loops: Animation.Infinite
                        NumberAnimation { target: fill; property: "sweep"; from: 0; to: 1; duration: 900 }
                        NumberAnimation { target: fill; property: "sweep"; from: 1; to: 0; duration: 900 }
                    }
                }
            }
        }
    }

    Row {
        id: buttons

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter

        AssistantIconButton {
            objectName: "assistant-attachment-retry"
            visible: root.failed && root.retriable
            enabled: root.actionsEnabled
            glyph: "refresh"
            glyphSize: 18
            label: "重试上传"
            onActivated: root.retryRequested(root.draftId)
        }

        AssistantIconButton {
            objectName: "assistant-attachment-remove"
            enabled: root.actionsEnabled
            glyph: "close"
            glyphSize: 16
            label: root.removeLabel
            onActivated: root.removeRequested(root.draftId)
        }
    }
}
