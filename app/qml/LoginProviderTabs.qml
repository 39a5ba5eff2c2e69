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
        color: Theme.textSecondary
        font.pixelSize: Theme.fontSize(13)
        font.weight: Font.Medium
    }

    Rectangle {
        objectName: "login-provider-selector"
        width: parent.width
        height: Theme.hitTarget - Theme.spacingXs
        radius: Theme.radiusM
        color: Theme.darkTint

        Row {
            anchors.fill: parent
            anchors.margins: 3

            Repeater {
                model: tabs.model.segments

                delegate: PressSurface {
                    required property var modelData
                    required property int index

                    objectName: modelData.key
                    width: parent.width / tabs.model.segments.length
                    height: parent.height
                    radius: Theme.radiusS
                    color: modelData.selected ? Theme.background : "transparent"
                    border.width: activeFocus ? 2 : 0
                    border.color: Theme.primary
                    enabled: !tabs.model.sending && !tabs.model.loggingIn
                    Accessible.name: modelData.accessibleName
                    Accessible.checked: modelData.selected
                    onActivated: tabs.model.selectSegment(index)

                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData.label
                        color: parent.modelData.selected ? Theme.primary : Theme.textSecondary
                        font.pixelSize: Theme.fontSize(14)
                        font.weight: parent.modelData.selected ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }
}
