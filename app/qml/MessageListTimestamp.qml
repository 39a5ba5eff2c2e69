import QtQuick
import Vandrel

// The time separator above a message: its label centred in grey, 12 px above the row.
Item {
    id: stamp

    property string label
    property bool embedded: true

    objectName: "room-timestamp"
    height: visible ? stampText.implicitHeight + 12 : 0

    Text {
        id: stampText

        anchors.horizontalCenter: parent.horizontalCenter
        text: stamp.label
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: (stamp.embedded ? 12 : 11) * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
