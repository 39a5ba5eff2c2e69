import QtQuick
import Vandrel

// The mobile room's attachment sheet: photos from the library, the in-app camera, or files,
// over a note of the size limit. A tap outside dismisses it.
Item {
    id: root

    property ComposerSheetState sheetState

    anchors.fill: parent
    visible: root.sheetState ? root.sheetState.open : false
    z: 900

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim

        MouseArea {
            anchors.fill: parent
            onClicked: root.sheetState.dismiss()
        }
    }

    Rectangle {
        objectName: "im-attach-sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + 16
        radius: 16
        color: Theme.background

        // Square corners at the bottom.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: Theme.background
        }

        Column {
            id: column

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 8

            ComposerSheetRow {
                objectName: "im-attach-gallery"
                width: column.width
                glyph: "photo"
                label: "从相册选择"
                onClicked: root.sheetState.choose("gallery")
            }

            ComposerSheetRow {
                objectName: "im-attach-camera"
                width: column.width
                glyph: "camera"
                label: "拍照"
                onClicked: root.sheetState.choose("camera")
            }

            ComposerSheetRow {
                objectName: "im-attach-file"
                width: column.width
                glyph: "folder"
                label: "选择文件（可多选）"
                onClicked: root.sheetState.choose("file")
            }

            Rectangle {
                width: column.width
                height: 1
                color: Theme.divider
            }

            Text {
                x: 20
                height: 36
                verticalAlignment: Text.AlignVCenter
                text: "单个文件不超过 100MB"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 12 * Theme.fontScale
            }
        }
    }
}
