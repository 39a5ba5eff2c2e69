import QtQuick
import Vandrel

// The short notice that confirms a text scale step: a dark pill across the top edge, centred,
// 16 pixels down, fading in and out over 150 ms; it takes no pointer input and is read out as a
// live region. Its text keeps one size: it reports the scale rather than following it.
Item {
    id: overlay

    property string message

    objectName: "font-scale-notice"
    anchors.fill: parent
    enabled: false

    GlassShadow {
        id: shadow

        x: pill.x - shadow.extent
        y: pill.y - shadow.extent
        width: pill.width + 2 * shadow.extent
        height: pill.height + 2 * shadow.extent
        opacity: pill.opacity
        visible: pill.visible
        color: Qt.rgba(0, 0, 0, 0.18)
        blurRadius: 12
        offsetX: 0
        offsetY: 4
        radius: pill.radius
    }

    Rectangle {
        id: pill

        objectName: "font-scale-notice-pill"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        width: label.implicitWidth + 2 * Theme.spacingL
        height: label.implicitHeight + 2 * Theme.spacingS
        radius: height / 2
        color: Qt.rgba(0.2, 0.2, 0.2, 0.9)
        opacity: overlay.message !== "" ? 1 : 0
        visible: opacity > 0

        Accessible.role: Accessible.AlertMessage
        Accessible.name: overlay.message

        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }

        Text {
            id: label

            objectName: "font-scale-notice-text"
            anchors.centerIn: parent
            text: overlay.message
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
