pragma ComponentBehavior: Bound

import QtQuick
import Vandrel

// The assistant pane: the header with the conversation's title over either the new
// conversation (hero, title, subtitle, a large composer and the quick-start chips) or the
// conversation with the composer under it. Notices of attaching show as a snack bar that
// closes by itself after 4 s. The state is AssistantPaneState's.
Rectangle {
    id: root

    property DesktopShellInputs inputs
    property bool sidebarCollapsed: false
    // The shell's file previews: the cards of the conversation's files read their state from it
    // and open, download and save through it.
    property DesktopFilePreview filePreview
    readonly property AssistantPaneState paneState: paneModel
    readonly property bool landing: paneModel.showsNewConversation

    signal toggleRequested()

    // Called when the shell moves the focus to the composer.
    // The page keys pressed in the composer scroll the conversation shown.
    function scrollConversation(key: int, modifiers: int): bool {
        for (let i = 0; i < conversations.count; ++i) {
            const view = conversations.itemAt(i) as AssistantConversationView
            if (view && view.visible)
                return view.scrollByKey(key, modifiers, false)
        }
        return false
    }

    function focusComposer() {
        composer.focusField()
    }

    objectName: "desktop-assistant-pane"
    color: Theme.background

    AssistantPaneState {
        id: paneModel

        objectName: "assistant-pane-state"
        inputs: root.inputs
        composer: composer.composerState
        onNoticeShown: text => {
            snack.text = text
            snackTimer.restart()
        }
    }

    WorkspacePaneHeader {
        id: header

        width: parent.width
        title: paneModel.title
        sidebarCollapsed: root.sidebarCollapsed
        onToggleRequested: root.toggleRequested()
    }

    Item {
        id: body

        // The new conversation's layout: `a` below the top lies the chips' band, the hero
        // shows only where the body is high enough for it.
        readonly property real a: height / 2 + 56
        readonly property real heroHeight: Math.max(0, Math.min(140, height - (80 + a) - 59 - 16 - 16))
        readonly property real columnWidth: Math.min(880, width - 48)

        objectName: "desktop-assistant-body"
        y: header.height
        width: parent.width
        height: parent.height - header.height
        clip: true

        Column {
            id: block

            objectName: "desktop-assistant-hero"
            visible: root.landing
            anchors.horizontalCenter: parent.horizontalCenter
            y: body.height - (80 + body.a) - height
            spacing: 0

            AssistantHeroMark {
                id: hero

                visible: body.heroHeight >= 48
                height: visible ? body.heroHeight : 0
                anchors.horizontalCenter: parent.horizontalCenter
            }

            Item {
                width: 1
                height: hero.visible ? 16 : 0
            }

            Text {
                objectName: "desktop-assistant-hero-title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "VandrelAI"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 26 * Theme.fontScale
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Item {
                width: 1
                height: 6
            }

            Text {
                objectName: "desktop-assistant-hero-subtitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: paneModel.subtitle
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 14 * Theme.fontScale
            }
        }

        // The chips in rows as wide as the column allows, each row centred; where they need
        // more height than the body has left, the band scrolls.
        Flickable {
            id: chipBand

            objectName: "desktop-assistant-quick-starts"
            visible: root.landing && paneModel.quickStarts.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: body.a + 16
            width: body.columnWidth
            height: Math.max(0, body.height - y)
            contentWidth: width
            contentHeight: chips.height + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            Accessible.role: Accessible.Grouping
            Accessible.name: "推荐问题"

            Item {
                id: chips

                readonly property real spacing: 10

                // Places the chips row by row in their order, each row centred.
                function relayout() {
                    const placed = []
                    for (let i = 0; i < chipRepeater.count; ++i) {
                        const chip = chipRepeater.itemAt(i)
                        if (chip)
                            placed.push(chip)
                    }
                    let rowStart = 0
                    let y = 0
                    while (rowStart < placed.length) {
                        let rowWidth = placed[rowStart].width
                        let rowEnd = rowStart + 1
                        while (rowEnd < placed.length
                               && rowWidth + chips.spacing + placed[rowEnd].width <= chipBand.width) {
                            rowWidth += chips.spacing + placed[rowEnd].width
                            ++rowEnd
                        }
                        let x = (chipBand.width - rowWidth) / 2
                        for (let k = rowStart; k < rowEnd; ++k) {
                            placed[k].x = x
                            placed[k].y = y
                            x += placed[k].width + chips.spacing
                        }
                        y += 40 + chips.spacing
                        rowStart = rowEnd
                    }
                    chips.height = Math.max(0, y - chips.spacing)
                }

                width: chipBand.width

                Connections {
                    target: chipBand

                    function onWidthChanged() {
                        chips.relayout()
                    }
                }

                Repeater {
                    id: chipRepeater

                    model: paneModel.quickStarts
                    onItemAdded: chips.relayout()
                    onItemRemoved: chips.relayout()

                    AssistantQuickStartChip {
                        required property var modelData

                        objectName: modelData.key
                        width: Math.min(implicitWidth, body.columnWidth)
                        text: modelData.text
                        enabled: !paneModel.sendingDisabled
                        onActivated: paneModel.sendQuickStart(modelData.promptId)
                        onWidthChanged: chips.relayout()
                    }
                }
            }
        }

        // The conversation; on the desktop its own suggestions stay off (the new conversation
        // has the chips) and its back-to-bottom button stands centred. The views of the last
        // few conversations shown stay laid out: going back to one shows it at once, where its
        // reader left it; a conversation shown anew opens where its reader last stood, or at
        // its newest message.
        Repeater {
            id: conversations

            model: paneModel.keptConversations

            AssistantConversationView {
                id: conversation

                required property string conversationId
                readonly property bool current: conversation.conversationId === paneModel.currentConversationId

                objectName: conversation.current ? "desktop-assistant-conversation" : "desktop-assistant-kept-conversation"
                visible: !root.landing && conversation.current
                // Its height in the conversation's layout, kept while the new conversation's
                // landing shows (its composer stands elsewhere): resized unseen, a kept list
                // would let its laid-out rows go.
                property real conversationHeight: 0

                x: (body.width - conversation.width) / 2
                width: Math.min(1120, body.width)
                height: root.landing ? conversation.conversationHeight : Math.max(0, composer.y - 8)
                onHeightChanged: {
                    if (!root.landing)
                        conversation.conversationHeight = conversation.height
                }
                heldConversation: conversation.conversationId
                controller: paneModel.controller
                showEmptySuggestions: false
                centerBackToBottom: true
                bottomFadeColor: Theme.background
                artifactCardDelegate: Component {
                    DesktopArtifactCard {
                        required property var modelData

                        preview: root.filePreview
                        artifactId: modelData.id
                    }
                }
                docFileCardDelegate: Component {
                    DesktopDocFileCard {
                        required property var modelData

                        preview: root.filePreview
                        docId: modelData.id
                    }
                }
                onReaderPositionChanged: (atEnd, messageId, offset) => {
                    paneModel.rememberPosition(conversation.conversationId, atEnd, messageId, offset)
                }
                // Shown again, a kept view goes back to where its reader stood: the list may have
                // moved meanwhile, resized unseen while another conversation showed.
                onVisibleChanged: {
                    if (conversation.visible)
                        conversation.restorePosition(paneModel.savedPosition(conversation.conversationId))
                }
                Component.onCompleted: conversation.restorePosition(paneModel.savedPosition(conversation.conversationId))
            }
        }

        AssistantComposer {
            id: composer

            pane: paneModel
            onScrollKeyPressed: event => {
                if (root.scrollConversation(event.key, event.modifiers))
                    event.accepted = true
            }
            width: body.columnWidth
            anchors.horizontalCenter: parent.horizontalCenter
            // In the new conversation the input card stands centred and the attachment bar
            // grows above it, into the gap under the title.
            y: root.landing ? (body.height - composer.cardHeight) / 2 - composer.barHeight
                            : body.height - height - 16
            minimumCardHeight: root.landing ? 112 : 88
            minimumLines: root.landing ? 3 : 2
            onAttachRequested: paneModel.pickAttachments(composer)
        }
    }

    Rectangle {
        id: snack

        property string text

        objectName: "assistant-pane-notice"
        visible: snackTimer.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: notice.implicitWidth + 32
        height: 40
        radius: 8
        color: Theme.textPrimary

        Accessible.role: Accessible.AlertMessage
        Accessible.name: snack.text

        Text {
            id: notice

            anchors.centerIn: parent
            text: snack.text
            textFormat: Text.PlainText
            color: Theme.onPrimary
            font.pixelSize: 13 * Theme.fontScale
        }

        Timer {
            id: snackTimer

            interval: 4000
        }
    }
}
