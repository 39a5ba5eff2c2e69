import QtQuick
import QtQuick.Controls.Basic

// An action named after a member: the button that takes it draws the text.
Item {
    property string memberName

    Action {
        id: mention
        text: "@" + memberName
    }

    Button {
        action: mention
    }
}
