import QtQuick
import Vandrel

// An empty conversation's landing: "VandrelAI", what it is and what it analyses, and, when
// there are prompts, the label "演示数据" over the suggested questions.
Column {
    id: landing

    property var prompts: []
    property bool showMore: false
    property bool cardsEnabled: true

    signal showMoreToggled(bool expanded)
    signal promptSelected(var prompt)

    objectName: "assistant-empty-state"

    Text {
        width: landing.width
        horizontalAlignment: Text.AlignHCenter
        text: "VandrelAI"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 24 * Theme.fontScale
        font.weight: Font.ExtraBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Item {
        width: 1
        height: 8
    }

    Text {
        width: landing.width
        horizontalAlignment: Text.AlignHCenter
        text: "你的服装经营智能助手"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 15 * Theme.fontScale
        font.weight: Font.DemiBold
    }

    Item {
        width: 1
        height: 6
    }

    Text {
        width: landing.width
        horizontalAlignment: Text.AlignHCenter
        text: "可以帮你分析销售、商品、库存、客户和员工服务数据"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        wrapMode: Text.Wrap
    }

    Item {
        visible: landing.prompts.length > 0
        width: 1
        height: 8
    }

    Text {
        objectName: "assistant-demo-data-label"
        visible: landing.prompts.length > 0
        width: landing.width
        horizontalAlignment: Text.AlignHCenter
        text: "演示数据"
        textFormat: Text.PlainText
        color: Theme.hintText
        font.pixelSize: 12 * Theme.fontScale
        font.weight: Font.DemiBold
    }

    Item {
        visible: landing.prompts.length > 0
        width: 1
        height: 24
    }

    AssistantSuggestions {
        width: landing.width
        prompts: landing.prompts
        showMore: landing.showMore
        cardsEnabled: landing.cardsEnabled
        onShowMoreToggled: expanded => landing.showMoreToggled(expanded)
        onPromptSelected: prompt => landing.promptSelected(prompt)
    }
}
