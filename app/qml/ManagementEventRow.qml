import QtQuick
import Vandrel

// A group-management event in the transcript: its sentence centred in small grey text, at most
// four lines while collapsed. When the event names more than two people a 44 × 44 control after
// the text shows the whole list (scrolling within 128 px) and folds it again.
Item {
    id: row

    property string text
    property string fullText
    property bool expandable: false
    property bool expanded: false

    readonly property real controlWidth: row.expandable ? 44 : 0
    // The sentence's width on one line, measured apart from the text: a wrapping, eliding text
    // whose width follows its own implicit width loops on it once a long name makes it wrap.
    readonly property real textWidth: Math.max(0, Math.min(Math.ceil(oneLine.advanceWidth) + 1,
                                                           row.width - row.controlWidth))

    implicitHeight: Math.max(row.expanded ? scroller.height : collapsedText.height, row.controlWidth) + Theme.spacingS

    TextMetrics {
        id: oneLine

        text: row.text
        font: collapsedText.font
    }

    Item {
        id: line

        anchors.horizontalCenter: parent.horizontalCenter
        // Expanded, the list takes the whole width beside the control.
        width: row.expanded ? row.width : row.textWidth + row.controlWidth
        height: parent.height - Theme.spacingS

        Text {
            id: collapsedText

            visible: !row.expanded
            anchors.verticalCenter: parent.verticalCenter
            width: row.textWidth
            text: row.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: row.text
        }

        Flickable {
            id: scroller

            objectName: "management-event-scrollable"
            visible: row.expanded
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - row.controlWidth
            height: Math.min(128, fullText.implicitHeight)
            contentHeight: fullText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Text {
                id: fullText

                width: scroller.width
                text: row.fullText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.textSecondary
                font.pixelSize: 12 * Theme.fontScale
                Accessible.role: Accessible.StaticText
                Accessible.name: row.fullText
            }
        }

        PressSurface {
            objectName: "management-event-expand"
            visible: row.expandable
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 22
            color: "transparent"
            Accessible.name: row.expanded ? "收起完整名单" : "查看完整名单"
            onActivated: row.expanded = !row.expanded

            // The arrow: down while collapsed, up while expanded.
            Item {
                anchors.centerIn: parent
                width: 10
                height: 6
                rotation: row.expanded ? 180 : 0

                Rectangle {
                    x: -0.5
                    y: 2
                    width: 6.5
                    height: 1.5
                    radius: 0.75
                    rotation: 40
                    color: Theme.textSecondary
                }

                Rectangle {
                    x: 4
                    y: 2
                    width: 6.5
                    height: 1.5
                    radius: 0.75
                    rotation: -40
                    color: Theme.textSecondary
                }
            }
        }
    }
}
