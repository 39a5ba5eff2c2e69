import QtQuick
import Vandrel

// Under a message the row shows only a part of: a line saying so and, where the reader window
// can show the whole text, "放大阅读", which opens it there.
Row {
    id: root

    property bool readerOffered: false

    signal readerRequested()

    spacing: 6

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "…… 消息较长，这里只显示前一部分"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
    }

    RoomTextAction {
        objectName: "room-text-cut-reader"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.readerOffered
        label: "放大阅读"
        textColor: "#1677ff"
        bold: false
        onActivated: root.readerRequested()
    }
}
