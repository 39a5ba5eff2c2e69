import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// One suggested question on a glass card: a sparkle, the prompt's name on one line and its
// question in a box two lines high. An enabled card takes clicks, taps and the keyboard; the
// whole question shows as the hover hint.
Item {
    id: card

    required property var modelData
    required property int index

    readonly property AssistantPromptFlow grid: parent as AssistantPromptFlow
    readonly property string promptId: card.modelData.id

    function activate() {
        if (card.enabled && card.grid)
            card.grid.selected(card.modelData)
    }

    objectName: AssistantLayout.promptCardKey(card.promptId)
    enabled: card.grid ? card.grid.enabled : false
    width: card.grid ? card.grid.cardWidth : 0
    height: card.grid && card.grid.cardHeight > 0 ? card.grid.cardHeight : content.implicitHeight + 28
    opacity: card.enabled ? 1 : 0.6
    activeFocusOnTab: card.enabled

    Accessible.role: Accessible.Button
    Accessible.name: card.modelData.name + "：" + card.modelData.question
    Accessible.onPressAction: card.activate()

    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: card.modelData.question

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            card.activate()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        enabled: true
        cursorShape: card.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    ExclusiveTapHandler {
        onTapped: card.activate()
    }

    GlassPanel {
        anchors.fill: parent
        recipe: "card"
        radius: 12
        blur: false
        borderColor: "#CCFFFFFF"
    }

    Row {
        id: content

        objectName: AssistantLayout.promptContentPaddingKey(card.promptId)
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        AssistantIcon {
            objectName: "assistant-prompt-sparkle"
            y: 1
            width: 18
            height: 18
            kind: "sparkle"
            color: Theme.primaryDeep
        }

        Column {
            width: content.width - 28
            spacing: 4

            Text {
                width: parent.width
                text: card.modelData.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 14 * Theme.fontScale
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.ignored: true
            }

            Item {
                objectName: AssistantLayout.promptDescriptionKey(card.promptId)
                width: parent.width
                height: 37.7 * Theme.fontScale
                clip: true

                Text {
                    width: parent.width
                    text: card.modelData.question
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: 13 * Theme.fontScale
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }
        }
    }

    FocusRing {
        radius: 12
        shown: card.activeFocus
    }
}
