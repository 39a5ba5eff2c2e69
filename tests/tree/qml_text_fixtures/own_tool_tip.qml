import QtQuick
import QtQuick.Controls.Basic

// A tool tip of its own shows a member's name through the style's label.
Item {
    property string memberName

    ToolTip {
        visible: true
        text: memberName
    }
}
