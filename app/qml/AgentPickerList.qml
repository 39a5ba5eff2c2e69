import QtQuick
import QtQuick.Layouts
import Vandrel

// The shared agents with their search: the field (and a small spinner while a page loads), then
// the rows, or a retry after a failed first load, or what it is waiting for.
ColumnLayout {
    id: picker

    property AgentPickerModel agentModel: null

    objectName: "shared-agent-picker"
    spacing: Theme.spacingS

    PersonPickerSearchField {
        objectName: "shared-agent-search"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacingL
        Layout.rightMargin: Theme.spacingL
        Layout.preferredHeight: 40
        enabled: picker.agentModel !== null && picker.agentModel.enabled
        hint: "搜索 Shared Agent"
        spinnerKey: "shared-agent-loading"
        searching: picker.agentModel !== null && picker.agentModel.loading
        text: picker.agentModel ? picker.agentModel.searchText : ""
        onEdited: text => picker.agentModel.editSearchText(text)
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        AgentPickerListView {
            objectName: "shared-agent-list"
            anchors.fill: parent
            visible: picker.agentModel !== null && picker.agentModel.content === "list"
            agentModel: picker.agentModel
            delegate: AgentPickerRow {}
        }

        HomeActionButton {
            objectName: "shared-agent-error"
            anchors.centerIn: parent
            visible: picker.agentModel !== null && picker.agentModel.content === "error"
            enabled: picker.agentModel !== null && picker.agentModel.enabled
            text: "加载失败，点此重试"
            onActivated: picker.agentModel.reload()
        }

        Text {
            objectName: "shared-agent-empty"
            anchors.centerIn: parent
            visible: picker.agentModel !== null
                     && (picker.agentModel.content === "empty" || picker.agentModel.content === "loading")
            text: picker.agentModel !== null && picker.agentModel.content === "loading" ? "正在加载…"
                                                                                          : "没有可用的 Shared Agent"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
