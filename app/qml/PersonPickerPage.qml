import QtQuick
import QtQuick.Layouts
import Vandrel

// The people picker: a header (back, the title, close), then either two panes (a dialog in a
// selection mode with at least 760 pixels: the people on the left, 5 parts, and the selected
// pane on the right, 4 parts) or one column (the search field, the error line, the entries, the
// recent people or results, and in the selection modes the resolve banner, the selected strip
// and the submit bar). The department view and the agent view take the column's place of the
// people. Escape is the system's back request.
FocusScope {
    id: page

    property PersonPickerPageModel pickerModel: null
    // The dialog's corner radius, so the page's own surfaces keep inside it.
    property real cornerRadius: 0

    readonly property bool ready: page.pickerModel !== null
    readonly property bool wide: page.ready && page.pickerModel.presentAsDialog && page.pickerModel.selectionMode
                                 && page.width >= 760
    readonly property bool departmentView: page.ready && page.pickerModel.departmentView
    readonly property bool agentView: page.ready && page.pickerModel.agentView
    readonly property bool mainView: page.ready && !page.departmentView && !page.agentView
    readonly property bool selectionMode: page.ready && page.pickerModel.selectionMode
    readonly property bool busy: page.ready && page.pickerModel.busy
    readonly property bool hasError: page.ready && page.pickerModel.errorText !== ""

    objectName: "person-picker-page"
    Accessible.role: page.ready && page.pickerModel.presentAsDialog ? Accessible.Dialog : Accessible.Pane
    Accessible.name: page.ready ? page.pickerModel.title : ""

    // The root listing is fetched once the window has drawn the page.
    function watchFirstFrame() {
        if (page.ready && page.visible && page.Window.window)
            page.pickerModel.watchFirstFrame(page.Window.window)
    }

    // Whether the keyboard is on nothing in the page: on the page itself, on an item just
    // hidden, or on `leaving`, which is about to be.
    function keyboardStranded(leaving: Item): bool {
        const holder = page.Window.activeFocusItem
        return page.activeFocus && (holder === null || holder === page || !holder.visible || leaving.activeFocus)
    }

    // Into the departments from "按部门选择", the keyboard goes to the way back; out of them, to
    // "按部门选择" again. Either control it stood on is hidden by the change.
    onDepartmentViewChanged: {
        if (page.keyboardStranded(page.departmentView ? departmentEntry : backAction))
            keyboardAfterSwitch.restart()
    }

    // Once the switch has shown the control that takes the keyboard.
    Timer {
        id: keyboardAfterSwitch

        interval: 0
        onTriggered: {
            const target = page.departmentView ? backAction : departmentEntry
            if (target.visible && target.enabled)
                target.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    onPickerModelChanged: page.watchFirstFrame()
    onVisibleChanged: page.watchFirstFrame()
    Component.onCompleted: page.watchFirstFrame()

    Keys.onEscapePressed: event => {
        if (page.ready)
            page.pickerModel.systemBack()
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        radius: page.cornerRadius
        color: Theme.background
    }

    Item {
        id: header

        objectName: "picker-header"
        width: parent.width
        height: 56

        PersonPickerBarAction {
            id: backAction

            objectName: "picker-back"
            x: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            visible: page.ready && (!page.pickerModel.presentAsDialog || page.departmentView || page.agentView)
            enabled: !page.busy
            icon: "back"
            label: "返回"
            onActivated: page.pickerModel.back()
        }

        Text {
            objectName: "picker-title"
            anchors.centerIn: parent
            width: parent.width - 2 * (Theme.hitTarget + Theme.spacingL)
            horizontalAlignment: Text.AlignHCenter
            text: page.ready ? page.pickerModel.title : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            elide: Text.ElideRight
            font.pixelSize: 17 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        PersonPickerBarAction {
            objectName: "picker-close"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            // A sub-view that fills the single column keeps only its back action.
            visible: page.ready && page.pickerModel.presentAsDialog
                     && !((page.departmentView || page.agentView) && !page.wide)
            enabled: !page.busy
            icon: "close"
            label: "关闭"
            onActivated: page.pickerModel.close()
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }

    Item {
        id: body

        objectName: page.wide ? "picker-desktop-group-layout" : "picker-single-column"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        ColumnLayout {
            id: column

            width: page.wide ? Math.round((body.width - 1) * 5 / 9) : body.width
            height: body.height
            spacing: Theme.spacingS

            Item {
                Layout.preferredHeight: Theme.spacingXs
            }

            AgentPickerList {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.agentView
                agentModel: page.ready ? page.pickerModel.agents : null
            }

            PersonPickerSearchField {
                objectName: "picker-search-field"
                // Choosing whom to chat with starts with typing a name: in direct mode the
                // search takes the keyboard as the page does.
                inputFocus: page.ready && !page.selectionMode
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingL
                Layout.rightMargin: Theme.spacingL
                Layout.preferredHeight: 40
                visible: !page.agentView
                enabled: !page.busy
                text: page.ready ? page.pickerModel.searchText : ""
                hint: page.ready ? page.pickerModel.searchHint : ""
                searching: page.ready && page.pickerModel.searching
                onEdited: text => page.pickerModel.editSearchText(text)
            }

            PersonPickerErrorLine {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingL
                Layout.rightMargin: Theme.spacingL
                visible: page.mainView && !page.wide && page.hasError
                text: page.ready ? page.pickerModel.errorText : ""
            }

            PersonPickerEntryRow {
                id: departmentEntry

                objectName: "picker-mobile-department-entry"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingS
                Layout.rightMargin: Theme.spacingS
                visible: page.mainView && page.pickerModel.directoryAvailable
                enabled: !page.busy
                icon: "tree"
                title: "按部门选择"
                line: page.ready ? page.pickerModel.departmentEntryLine : ""
                onActivated: page.pickerModel.openDepartments()
            }

            PersonPickerEntryRow {
                objectName: "picker-agent-entry"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingS
                Layout.rightMargin: Theme.spacingS
                visible: page.mainView && page.pickerModel.agentChoiceAvailable
                enabled: !page.busy
                icon: "robot"
                title: "选择 Shared Agent"
                line: "与团队共享 Agent 发起单聊"
                onActivated: page.pickerModel.openAgents()
            }

            PersonPickerSectionLabel {
                objectName: "picker-recent-label"
                Layout.fillWidth: true
                visible: page.mainView && page.selectionMode && page.pickerModel.recentLabelVisible
                text: "最近联系人"
            }

            PersonPickerMainContent {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.mainView
                pickerModel: page.pickerModel
            }

            PersonPickerDepartmentContent {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.departmentView
                pickerModel: page.pickerModel
            }

            PersonPickerErrorLine {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingL
                Layout.rightMargin: Theme.spacingL
                visible: page.departmentView && !page.wide && page.hasError
                text: page.ready ? page.pickerModel.errorText : ""
            }

            PersonPickerStatusBanner {
                objectName: page.ready ? page.pickerModel.bannerKey : ""
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingL
                Layout.rightMargin: Theme.spacingL
                visible: !page.wide && page.selectionMode && !page.agentView && page.pickerModel.bannerText !== ""
                text: page.ready ? page.pickerModel.bannerText : ""
                style: page.ready ? page.pickerModel.bannerStyle : ""
                retry: page.ready && page.pickerModel.bannerRetry
                onRetryRequested: page.pickerModel.retryResolve()
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                visible: !page.wide && page.selectionMode
                color: Theme.divider
            }

            PersonPickerSelectedStrip {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingL
                Layout.rightMargin: Theme.spacingL
                Layout.preferredHeight: 40
                visible: !page.wide && page.selectionMode
                pickerModel: page.pickerModel
                delegate: PersonPickerChip {}
            }

            PersonPickerSubmitBar {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingL
                Layout.rightMargin: Theme.spacingL
                Layout.bottomMargin: Theme.spacingL
                visible: !page.wide && page.selectionMode
                pickerModel: page.pickerModel
            }
        }

        Rectangle {
            objectName: "picker-pane-divider"
            visible: page.wide
            x: column.width
            width: 1
            height: body.height
            color: Theme.divider
        }

        PersonPickerSelectedPane {
            visible: page.wide
            x: column.width + 1
            width: body.width - x
            height: body.height
            cornerRadius: page.cornerRadius
            pickerModel: page.pickerModel
        }
    }
}
