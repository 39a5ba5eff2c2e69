import QtQuick
import Vandrel

// A list of the picker (the main view's people, or the department view's departments, states
// and people). It carries the page's model and its own name, which its rows report back with;
// whoever uses it gives it its PersonPickerListRow delegate.
ListView {
    id: list

    property PersonPickerPageModel pickerModel: null
    // "main" or "department".
    property string listName: "main"

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
}
