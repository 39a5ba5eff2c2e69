import QtQuick
import QtQuick.Layouts
import Vandrel

// The right pane of the wide layout: how many are selected, the selected people, the resolve
// banner, the error line, and the submit bar at full width.
Rectangle {
    id: pane

    property PersonPickerPageModel pickerModel: null
    // The dialog's corner, which the pane's bottom right corner follows.
    property real cornerRadius: 0

    objectName: "picker-desktop-selected-pane"
    color: "transparent"

    Rectangle {
        anchors.fill: parent
        radius: pane.cornerRadius
        color: Theme.pageBackground
    }
    // Square again everywhere but at the bottom right.
    Rectangle {
        width: parent.width - pane.cornerRadius
        height: parent.height
        color: Theme.pageBackground
    }
    Rectangle {
        width: parent.width
        height: parent.height - pane.cornerRadius
        color: Theme.pageBackground
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: Theme.spacingL
        anchors.bottomMargin: Theme.spacingL
        spacing: Theme.spacingM

        Text {
            objectName: "picker-selected-heading"
            Layout.leftMargin: Theme.spacingL
            text: "已选 " + (pane.pickerModel ? pane.pickerModel.selectedCount : 0) + " 人"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 15 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PersonPickerSelectedList {
                objectName: "picker-selected-list"
                anchors.fill: parent
                pickerModel: pane.pickerModel
                delegate: PersonPickerSelectedRow {}
            }

            Text {
                objectName: "picker-selected-hint"
                anchors.centerIn: parent
                visible: pane.pickerModel !== null && pane.pickerModel.selectedCount === 0
                text: "从左侧选择群成员"
                textFormat: Text.PlainText
                color: Theme.hintText
                font.pixelSize: 13 * Theme.fontScale
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PersonPickerStatusBanner {
            objectName: pane.pickerModel ? pane.pickerModel.bannerKey : ""
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            visible: pane.pickerModel !== null && pane.pickerModel.bannerText !== ""
            text: pane.pickerModel ? pane.pickerModel.bannerText : ""
            style: pane.pickerModel ? pane.pickerModel.bannerStyle : ""
            retry: pane.pickerModel !== null && pane.pickerModel.bannerRetry
            onRetryRequested: pane.pickerModel.retryResolve()
        }

        PersonPickerErrorLine {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            visible: pane.pickerModel !== null && pane.pickerModel.errorText !== ""
            text: pane.pickerModel ? pane.pickerModel.errorText : ""
        }

        PersonPickerSubmitBar {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingL
            Layout.rightMargin: Theme.spacingL
            pickerModel: pane.pickerModel
            stacked: true
        }
    }
}
