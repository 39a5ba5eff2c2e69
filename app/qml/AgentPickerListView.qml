import QtQuick
import Vandrel

// The rows of the shared agents, and "加载更多" after them while another page exists. Scrolling
// to within 160 pixels of the end loads the next page by itself.
ListView {
    id: list

    property AgentPickerModel agentModel: null

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: list.agentModel
    onContentYChanged: list.reportDistance()
    onHeightChanged: list.reportDistance()

    function reportDistance() {
        if (list.agentModel && list.count > 0)
            list.agentModel.scrolledNear(list.contentHeight - list.contentY - list.height)
    }

    footer: AgentPickerMoreRow {}

    // The footer is made by the view: what it shows is handed to it here.
    Binding {
        target: list.footerItem as AgentPickerMoreRow
        property: "agentModel"
        value: list.agentModel
    }
    Binding {
        target: list.footerItem
        property: "width"
        value: list.width
    }
}
