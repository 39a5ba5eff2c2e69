import QtQuick
import Vandrel

// The analysis pane: the header "AI分析" over a body that scrolls, in which the analysis
// catalogue stands centred and at most 1040 wide (at least the body's height less 64 high), and
// at the body's upper right the "定制分析" button, which takes presses and opens nothing yet.
Rectangle {
    id: pane

    property bool sidebarCollapsed: false
    // The analysis prompts ({id, name, question, tier}) and whether they can be asked now (not
    // while the assistant's sending is off).
    property var prompts: []
    property bool catalogEnabled: true

    signal toggleRequested()
    // A prompt of the catalogue was chosen: the shell opens a conversation that asks it.
    signal promptChosen(var prompt)

    objectName: "desktop-analysis-pane"
    color: Theme.background

    WorkspacePaneHeader {
        id: header

        width: parent.width
        title: "AI分析"
        sidebarCollapsed: pane.sidebarCollapsed
        onToggleRequested: pane.toggleRequested()
    }

    Flickable {
        id: body

        objectName: "desktop-analysis-body"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: catalogue.y + Math.max(catalogue.height, catalogue.contentHeight) + Theme.spacingXl
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick

        AssistantAnalysisCatalog {
            id: catalogue

            objectName: "desktop-analysis-catalogue"
            y: Theme.spacingXl + custom.height
            x: (body.width - width) / 2
            width: Math.min(body.width - 2 * Theme.spacingXl, 1040)
            height: Math.max(64, body.height - 64 - custom.height)
            prompts: pane.prompts
            enabled: pane.catalogEnabled
            onPromptSelected: prompt => pane.promptChosen(prompt)
        }

        Rectangle {
            id: custom

            objectName: "desktop-analysis-custom"
            x: body.width - width - Theme.spacingXl
            y: Theme.spacingM
            width: customRow.implicitWidth + 2 * Theme.spacingM
            height: 32
            radius: 16
            color: customHover.hovered ? Theme.hoverFill : Theme.background
            border.width: activeFocus ? 2 : 1
            border.color: activeFocus ? Theme.primary : Theme.outline
            activeFocusOnTab: true

            Accessible.role: Accessible.Button
            Accessible.name: "定制分析"

            HoverHandler {
                id: customHover

                cursorShape: Qt.PointingHandCursor
            }

            // Pressing it is taken and does nothing: what it opens is not decided yet.
            ExclusiveTapHandler {}

            Row {
                id: customRow

                anchors.centerIn: parent
                spacing: 6

                DesktopImIcon {
                    objectName: "desktop-analysis-custom-icon"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    kind: "tune"
                    color: Theme.textSecondary
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "定制分析"
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 13 * Theme.fontScale
                    Accessible.ignored: true
                }
            }
        }
    }
}
