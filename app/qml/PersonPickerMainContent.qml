import QtQuick
import Vandrel

// The main view's content: the people (recent ones or search results) or one centred hint.
Item {
    id: content

    property PersonPickerPageModel pickerModel: null

    objectName: "picker-main-content"

    PersonPickerList {
        objectName: "picker-main-list"
        anchors.fill: parent
        visible: content.pickerModel !== null && content.pickerModel.mainShowsList
        pickerModel: content.pickerModel
        listName: "main"
        model: content.pickerModel ? content.pickerModel.mainRows : null
        delegate: PersonPickerListRow {}
    }

    PersonPickerHint {
        objectName: content.pickerModel ? content.pickerModel.mainKey : ""
        anchors.fill: parent
        visible: content.pickerModel !== null && !content.pickerModel.mainShowsList
        spinner: content.pickerModel !== null && content.pickerModel.mainState === "spinner"
        text: content.pickerModel ? content.pickerModel.mainText : ""
        icon: content.pickerModel ? content.pickerModel.mainIcon : ""
        retry: content.pickerModel !== null && content.pickerModel.mainRetry
        onRetryRequested: content.pickerModel.retryMain()
    }
}
