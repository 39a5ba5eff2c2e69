import QtQuick
import Vandrel

// The avatar sheet of the mobile room information page: the camera or the photo library, and
// a centred cancel.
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
        objectName: "avatar-sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + 16
        radius: 16
        color: Theme.background

        Column {
            id: column

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 8

            ComposerSheetRow {
                objectName: "avatar-sheet-camera"
                width: column.width
                glyph: "camera"
                label: "拍照"
                onClicked: root.sheetState.choose("camera")
            }

            ComposerSheetRow {
                objectName: "avatar-sheet-gallery"
                width: column.width
                glyph: "photo"
                label: "从相册选择"
                onClicked: root.sheetState.choose("gallery")
            }

            ComposerSheetRow {
                objectName: "avatar-sheet-cancel"
                width: column.width
                centred: true
                label: "取消"
                onClicked: root.sheetState.dismiss()
            }
        }
    }
}
