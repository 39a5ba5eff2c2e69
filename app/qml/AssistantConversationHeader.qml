import QtQuick
import Vandrel

// What stands above a conversation's messages: the history's notice, then the skeleton while
// history loads, or an empty conversation's landing. Reads the view state from its list.
Column {
    id: header

    readonly property AssistantMessageList list: ListView.view as AssistantMessageList
    readonly property AssistantConversationState viewState: header.list ? header.list.viewState : null
    readonly property bool loading: header.viewState !== null && header.viewState.showHistorySkeleton
    readonly property bool empty: header.viewState !== null && !header.loading && !header.viewState.hasMessages
    readonly property string notice: header.viewState ? header.viewState.persistenceNotice : ""

    width: header.list ? header.list.rowWidth : 0

    Item {
        width: 1
        height: header.list ? header.list.topInset : 0
    }

    AssistantPersistenceNotice {
        visible: header.notice.length > 0
        width: header.width
        text: header.notice
    }

    Item {
        visible: header.notice.length > 0
        width: 1
        height: 16
    }

    AssistantHistorySkeleton {
        visible: header.loading
        width: header.width
        height: implicitHeight
    }

    AssistantEmptyState {
        visible: header.empty && header.list !== null && header.list.showEmptySuggestions
        width: header.width
        prompts: header.list ? header.list.prompts : []
        showMore: header.list ? header.list.showMoreExamples : false
        cardsEnabled: header.viewState !== null && !header.viewState.sendingDisabled
        onShowMoreToggled: expanded => {
            if (header.list)
                header.list.moreExamplesToggled(expanded)
        }
        onPromptSelected: prompt => {
            if (header.viewState)
                header.viewState.sendPrompt(prompt.id, prompt.question)
        }
    }

    AssistantConversationEmptyState {
        visible: header.empty && header.list !== null && !header.list.showEmptySuggestions
        width: header.width
    }
}
