import QtQuick
import Vandrel

// The short confirmation after a link was copied: a dark pill with a green check and the
// message. It has no timing or place of its own; the room page shows and hides it.
Item {
    id: toast

    property string message

    objectName: "im-link-copy-toast"
    implicitWidth: pill.width
    implicitHeight: pill.height
    Accessible.role: Accessible.AlertMessage
    Accessible.name: toast.message

    GlassShadow {
        id: shadow

        x: -shadow.extent
        y: -shadow.extent
        width: pill.width + 2 * shadow.extent
        height: pill.height + 2 * shadow.extent
        color: "#29000000"
        blurRadius: 18
        offsetY: 7
        radius: pill.radius
    }

    Rectangle {
        id: pill

        width: row.implicitWidth + 32
        height: Math.max(52, row.implicitHeight + 20)
        radius: 28
        color: "#f2383d40"

        Row {
            id: row

            anchors.centerIn: parent
            spacing: 10

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                radius: 15
                color: "#28c840"

                LinkIcon {
                    anchors.centerIn: parent
                    width: 21
                    height: 21
                    kind: "check"
                    color: "#ffffff"
                }
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: toast.message
                textFormat: Text.PlainText
                color: "#ffffff"
                font.pixelSize: 16 * Theme.fontScale
                font.weight: Font.DemiBold
                lineHeight: 1.25
                Accessible.ignored: true
            }
        }
    }
}
