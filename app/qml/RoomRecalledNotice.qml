import QtQuick
import Vandrel

// The centred line that stands in for a recalled message, with "重新编辑" after it where my
// recalled text can be put back into the composer.
Item {
    id: root

    property string label
    property bool reEditOffered: false
    property string reEditKey

    signal reEditRequested()

    implicitHeight: line.implicitHeight + 12
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label

    Row {
        id: line

        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        spacing: 5

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }

        RoomTextAction {
            objectName: root.reEditKey
            visible: root.reEditOffered
            anchors.verticalCenter: parent.verticalCenter
            label: "重新编辑"
            textColor: "#1677ff"
            bold: false
            onActivated: root.reEditRequested()
        }
    }
}
