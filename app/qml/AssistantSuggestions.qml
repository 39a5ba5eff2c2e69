import QtQuick
import Vandrel

// Suggested questions in two tiers: the primary tier always, the more tier behind a toggle
// whose state belongs to the caller. The toggle works whether or not the cards are enabled.
Column {
    id: block

    property var prompts: []
    property bool showMore: false
    // The cards take selections; the toggle works either way.
    property bool cardsEnabled: true
    readonly property var primaryPrompts: AssistantLayout.promptsOfTier(block.prompts, "primary")
    readonly property var morePrompts: AssistantLayout.promptsOfTier(block.prompts, "more")

    signal showMoreToggled(bool expanded)
    signal promptSelected(var prompt)

    visible: block.prompts.length > 0

    AssistantPromptCardGrid {
        objectName: "assistant-suggestions-primary"
        width: block.width
        prompts: block.primaryPrompts
        enabled: block.cardsEnabled
        widePrimary: true
        onSelected: prompt => block.promptSelected(prompt)
    }

    Item {
        visible: block.morePrompts.length > 0
        width: 1
        height: 8
    }

    AssistantTextButton {
        objectName: "assistant-more-examples-toggle"
        visible: block.morePrompts.length > 0
        icon: block.showMore ? "chevronUp" : "chevronDown"
        label: block.showMore ? "收起示例" : "更多示例"
        hint: block.showMore ? "收起更多示例" : "展开更多示例"
        tint: Theme.textSecondary
        onActivated: block.showMoreToggled(!block.showMore)
    }

    Item {
        visible: block.showMore && block.morePrompts.length > 0
        width: 1
        height: 8
    }

    AssistantPromptCardGrid {
        objectName: "assistant-suggestions-more"
        visible: block.showMore && block.morePrompts.length > 0
        width: block.width
        prompts: block.showMore ? block.morePrompts : []
        enabled: block.cardsEnabled
        onSelected: prompt => block.promptSelected(prompt)
    }
}
