import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The white pill with a shadow that floats over the message list: the unread capsule (an
// upward arrow and "查看 N 条未读") and the new-message indicator (a downward arrow and, when
// messages arrived, "N 条新消息"), in the accent colour. At least 44 × 44.
Item {
    id: pill

    property bool arrowUp: true
    property string label
    property string accessibleName
    property string toolTip

    signal activated()

    width: Math.max(44, row.implicitWidth + 2 * Theme.spacingM)
    height: 44

    GlassShadow {
        x: -extent
        y: -extent
        width: pill.width + 2 * extent
        height: pill.height + 2 * extent
        radius: 22
        blurRadius: 12
        offsetY: 3
        color: "#24202020"
    }

    PressSurface {
        id: surface

        anchors.fill: parent
        radius: 22
        color: Theme.background
        Accessible.name: pill.accessibleName
        onActivated: pill.activated()

        ToolTip.visible: pill.toolTip !== "" && hover.hovered
        ToolTip.delay: 600
        ToolTip.text: pill.toolTip

        HoverHandler {
            id: hover

            cursorShape: Qt.PointingHandCursor
        }

        Row {
            id: row

            anchors.centerIn: parent
            spacing: Theme.spacingXs

            MessageListArrow {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                up: pill.arrowUp
                color: Theme.primaryDeep
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: pill.label !== ""
                text: pill.label
                textFormat: Text.PlainText
                color: Theme.primaryDeep
                font.pixelSize: 13 * Theme.fontScale
                font.weight: Font.Medium
            }
        }
    }
}
