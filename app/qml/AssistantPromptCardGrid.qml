import QtQuick
import Vandrel

// Suggestion cards in prompt order, left to right, wrapping into rows 12 px apart.
AssistantPromptFlow {
    id: grid

    property var prompts: []

    Repeater {
        model: grid.prompts

        AssistantSuggestionCard {}
    }
}
