import QtQuick
import Vandrel

// The card of a forwarded chat-record bundle, 232 wide: "聊天记录", up to three preview lines,
// and the count ("12 条消息 · 点击查看") or the summary. With an open action the whole card opens
// the bundle and a chevron ends the footer.
PressSurface {
    id: root

    property var lines: []
    property string footer
    property bool openable: false

    implicitWidth: 232
    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: "#ffffff"
    border.width: 1
    border.color: "#121f1d1a"
    enabled: root.openable
    activeFocusOnTab: root.openable
    Accessible.role: root.openable ? Accessible.Button : Accessible.StaticText
    Accessible.name: "聊天记录，" + root.footer

    Column {
        id: column

        x: 12
        y: 10
        width: root.width - 24

        Row {
            width: parent.width
            spacing: 6

            RoomIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                kind: "chat"
            }

            Text {
                width: parent.width - 20
                text: "聊天记录"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 13 * Theme.fontScale
                font.bold: true
            }
        }

        Item {
            width: 1
            height: 8
        }

        Rectangle {
            objectName: "room-bundle-divider"
            width: parent.width
            height: 1
            color: "#141f1d1a"
        }

        Item {
            width: 1
            height: 7
            visible: root.lines.length > 0
        }

        Column {
            width: parent.width
            spacing: 4

            Repeater {
                model: root.lines

                Text {
                    required property string modelData

                    width: parent.width
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textSecondary
                    font.pixelSize: 12 * Theme.fontScale
                }
            }
        }

        Item {
            width: 1
            height: 7
        }

        Row {
            width: parent.width
            spacing: 2

            Text {
                objectName: "room-bundle-footer"
                width: parent.width - (chevron.visible ? chevron.width + 2 : 0)
                text: root.footer
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.hintText
                font.pixelSize: 11 * Theme.fontScale
            }

            RoomIcon {
                id: chevron

                visible: root.openable
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                kind: "chevronRight"
            }
        }
    }
}
