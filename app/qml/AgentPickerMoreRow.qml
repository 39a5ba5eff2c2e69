import QtQuick
import Vandrel

// The last row of the shared agents while another page exists: "加载更多", disabled while a page
// loads.
Item {
    id: row

    property AgentPickerModel agentModel: null

    height: more.visible ? 56 : 0

    HomeActionButton {
        id: more

        objectName: "shared-agent-more"
        anchors.centerIn: parent
        visible: row.agentModel !== null && row.agentModel.hasMore
        enabled: row.agentModel !== null && !row.agentModel.loading && row.agentModel.enabled
        text: "加载更多"
        onActivated: row.agentModel.loadMore()
    }
}
