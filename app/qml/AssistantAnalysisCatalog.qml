import QtQuick
import Vandrel

// The analysis pane's landing: the hero, the introduction and the grid of every prompt, placed
// so that the block is centred in the height it is given and fits it (AssistantLayout's
// catalogue layout); where it does not fit it starts at the top and runs on below, for the
// caller to scroll. Selecting a card only tells the caller.
Item {
    id: catalog

    property var prompts: []
    readonly property var layout: AssistantLayout.catalogLayout(catalog.width, catalog.height, catalog.prompts.length)
    // From the top to the grid's end, which may lie below the given height.
    readonly property real contentHeight: catalog.layout.contentHeight

    signal promptSelected(var prompt)

    objectName: "assistant-analysis-catalog"

    AssistantHero {
        objectName: "assistant-analysis-hero"
        visible: catalog.layout.heroShown
        y: catalog.layout.top
        width: catalog.width
        height: catalog.layout.heroHeight
    }

    Column {
        objectName: "assistant-analysis-intro"
        y: catalog.layout.introY
        width: catalog.width
        height: 84
        spacing: 6

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "VandrelAI"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 26 * Theme.fontScale
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "你的服装经营智能助手"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.Light
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "可以帮你分析销售、商品、库存、客户和员工服务数据"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            wrapMode: Text.Wrap
        }
    }

    AssistantPromptGrid {
        objectName: "assistant-analysis-grid"
        y: catalog.layout.gridY
        width: catalog.width
        height: catalog.layout.gridHeight
        prompts: catalog.prompts
        onSelected: prompt => catalog.promptSelected(prompt)
    }
}
