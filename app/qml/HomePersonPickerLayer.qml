import QtQuick
import Vandrel

// The people picker over the home page, loaded by its address while a picker is asked for (see
// HomePage.qml): its page is large, and a dialog's content is made with the dialog even while
// it is closed.
PersonPickerDialog {
    objectName: "home-person-picker"
}
