import QtQuick
import Vandrel

// The centred line that stands in for a recalled message, with "重新编辑" after it where my
// recalled text can be put back into the composer. Names come from servers and can be any
// length: the line wraps within the row (an unbroken run anywhere), and past three lines ends
// in "…"; the action beside it always keeps its place.
Item {
    id: root

    property string label
    property bool reEditOffered: false
    property string reEditKey

    signal reEditRequested()

    // What the row leaves the text beside the action.
    readonly property real textRoom: Math.max(0, root.width - (reEdit.visible ? reEdit.width + line.spacing : 0))

    implicitHeight: line.height + 12
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label

    // The text's width on one line, measured apart from the text itself: a wrapping text whose
    // width follows its own implicit width loops on it.
    TextMetrics {
        id: oneLine

        text: root.label
        font: notice.font
    }

    Row {
        id: line

        anchors.horizontalCenter: parent.horizontalCenter
        y: 6
        spacing: 5

        Text {
            id: notice

            objectName: "room-recalled-text"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(Math.ceil(oneLine.advanceWidth) + 1, root.textRoom)
            text: root.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }

        RoomTextAction {
            id: reEdit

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
