import QtQuick
import Vandrel

// The bar that stands in for the composer while messages are being selected: the count (with the
// limit beneath it on the desktop), "逐条转发" from one selected message, "合并转发" from two, and
// the exit.
Rectangle {
    id: bar

    property int count: 0
    property bool mobile: false
    property bool separateEnabled: count >= 1
    property bool bundleEnabled: count >= 2
    property real bottomInset: 0

    signal separateRequested()
    signal bundleRequested()
    signal exitRequested()

    objectName: "room-multi-bar"
    color: "white"
    implicitHeight: 8 + Math.max(separate.implicitHeight, 44) + 8 + bar.bottomInset

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.divider
    }

    Row {
        id: content

        x: bar.mobile ? 12 : 24
        y: 8
        width: parent.width - 2 * x
        height: separate.implicitHeight

        Column {
            width: content.width - separate.width - bundle.width - exit.width - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                objectName: "room-multi-count"
                text: "已选 " + bar.count + " 条"
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 15 * Theme.fontScale
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                objectName: "room-multi-limit-hint"
                visible: !bar.mobile
                text: "最多选择 100 条消息"
                textFormat: Text.PlainText
                font.pixelSize: 12 * Theme.fontScale
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RoomMultiAction {
            id: separate

            objectName: "room-forward-separate"
            icon: "forward"
            label: "逐条转发"
            actionEnabled: bar.separateEnabled
            onActivated: bar.separateRequested()
        }

        Item { width: 4; height: 1 }

        RoomMultiAction {
            id: bundle

            objectName: "room-forward-bundle"
            icon: "merge"
            label: "合并转发"
            actionEnabled: bar.bundleEnabled
            onActivated: bar.bundleRequested()
        }

        Item { width: 4; height: 1 }

        PressSurface {
            id: exit

            objectName: "room-multi-exit"
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            color: "transparent"
            Accessible.name: "退出多选"
            onActivated: bar.exitRequested()

            RoomSelectionGlyph {
                anchors.centerIn: parent
                width: 20
                height: 20
                kind: "close"
                color: Theme.textSecondary
            }
        }
    }
}
