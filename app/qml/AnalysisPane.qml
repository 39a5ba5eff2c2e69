import QtQuick
import Vandrel

// The analysis pane: the header "AI分析" and the place of the analysis catalogue.
Rectangle {
    id: pane

    property bool sidebarCollapsed: false

    signal toggleRequested()

    objectName: "desktop-analysis-pane"
    color: Theme.background

    WorkspacePaneHeader {
        id: header

        width: parent.width
        title: "AI分析"
        sidebarCollapsed: pane.sidebarCollapsed
        onToggleRequested: pane.toggleRequested()
    }

    PendingSectionLabel {
        objectName: "desktop-analysis-catalogue-pending"
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingXl
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 2 * Theme.spacingXl, 1040)
        height: Math.max(64, parent.height - header.height - 2 * Theme.spacingXl)
        title: "分析目录"
        detail: "选择一个分析模板开始"
    }
}
