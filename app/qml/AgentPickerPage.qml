import QtQuick
import QtQuick.Layouts
import Vandrel

// "添加 Agent": a header with the back button and the centred title, the failure of the last
// add in red, and the shared agents, which take no taps while an agent is being added.
Rectangle {
    id: page

    property AgentPickerPageModel pageModel: null

    objectName: "shared-agent-picker-page"
    color: Theme.background
    Accessible.role: Accessible.Pane
    Accessible.name: page.pageModel ? page.pageModel.title : ""

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingS

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            PersonPickerBarAction {
                objectName: "shared-agent-picker-back"
                x: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                icon: "back"
                label: "返回"
                enabled: page.pageModel !== null && !page.pageModel.adding
                onActivated: page.pageModel.back()
            }

            Text {
                anchors.centerIn: parent
                text: page.pageModel ? page.pageModel.title : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 17 * Theme.fontScale
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Text {
            objectName: "shared-agent-picker-error"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            visible: page.pageModel !== null && page.pageModel.errorText !== ""
            text: page.pageModel ? page.pageModel.errorText : ""
            textFormat: Text.PlainText
            color: Theme.error
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        AgentPickerList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            agentModel: page.pageModel ? page.pageModel.agents : null
        }
    }
}
