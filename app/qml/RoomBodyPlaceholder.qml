import QtQuick
import Vandrel

// The stand-in of a body whose own view comes later (markdown text, link card, artifact card,
// voice, image, video, file card): a labelled box naming the kind of body, with what the
// message holds (its text, link, file name and size, progress or failure) below.
Rectangle {
    id: root

    property string icon
    property string label
    property string detail
    // The widest the box may grow.
    property real maxWidth: 400

    implicitWidth: Math.min(root.maxWidth, Math.max(160, Math.max(head.implicitWidth, detailText.implicitWidth) + 20))
    implicitHeight: column.implicitHeight + 16
    radius: 10
    color: "#f7f5f2"
    border.width: 1
    border.color: "#1f1d1a1a"
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label + "：" + root.detail

    Column {
        id: column

        x: 10
        y: 8
        width: root.width - 20
        spacing: 4

        Row {
            id: head

            spacing: 6

            RoomIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                kind: root.icon
                color: "#c25e3f"
            }

            Text {
                text: root.label
                textFormat: Text.PlainText
                color: "#c25e3f"
                font.pixelSize: 11 * Theme.fontScale
                font.bold: true
            }
        }

        Text {
            id: detailText

            width: Math.min(implicitWidth, column.width)
            visible: root.detail !== ""
            text: root.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
            color: "#333333"
            font.pixelSize: 13 * Theme.fontScale
        }
    }
}
