import QtQuick
import Vandrel

// The business tabs above the fields, shown only where more than one business signs in
// here; switching is locked while a request is on its way.
Column {
    id: tabs

    required property LoginPageModel model

    spacing: Theme.spacingS
    visible: tabs.model.showProviderSelector

    Text {
        text: "登录业务方"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        font.weight: Font.Medium
    }

    Rectangle {
        objectName: "login-provider-selector"
        width: parent.width
        height: Theme.hitTarget - Theme.spacingXs
        radius: Theme.radiusM
        color: Theme.darkTint

        LoginProviderSegmentRow {
            anchors.fill: parent
            anchors.margins: 3
            pageModel: tabs.model

            Repeater {
                model: tabs.model.segments

                delegate: PressSurface {
                    id: segment

                    required property var modelData
                    required property int index
                    // The row the repeater puts the segment in carries the page model: the
                    // delegate cannot name this file's ids.
                    readonly property LoginProviderSegmentRow row: segment.parent as LoginProviderSegmentRow

                    objectName: modelData.key
                    width: segment.row ? segment.row.width / segment.row.pageModel.segments.length : 0
                    height: parent.height
                    radius: Theme.radiusS
                    color: modelData.selected ? Theme.background : "transparent"
                    border.width: activeFocus ? 2 : 0
                    border.color: Theme.primary
                    enabled: segment.row !== null && !segment.row.pageModel.sending
                             && !segment.row.pageModel.loggingIn
                    Accessible.name: modelData.accessibleName
                    Accessible.checked: modelData.selected
                    onActivated: segment.row.pageModel.selectSegment(segment.index)

                    Text {
                        anchors.centerIn: parent
                        text: segment.modelData.label
                        textFormat: Text.PlainText
                        color: segment.modelData.selected ? Theme.primary : Theme.textSecondary
                        font.pixelSize: 14 * Theme.fontScale
                        font.weight: segment.modelData.selected ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }
}
