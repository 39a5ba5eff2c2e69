import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The in-app camera of the mobile layout: the live preview, the photo under review, the error
// with its retry, or a spinner; the exit button at the top left; the shutter, or retake and use,
// in the control bar at the bottom.
Rectangle {
    id: root

    property CameraCapturePageState pageState

    objectName: "camera-capture-page"
    color: "black"

    Accessible.role: Accessible.Pane
    Accessible.name: "拍照"

    CameraPreviewItem {
        objectName: "camera-live-preview"
        anchors.fill: parent
        visible: root.pageState ? root.pageState.live : false
        page: root.pageState
    }

    Image {
        objectName: "camera-photo-review"
        anchors.fill: parent
        visible: root.pageState ? root.pageState.reviewing : false
        source: root.pageState ? root.pageState.photoUrl : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        visible: root.pageState ? root.pageState.failed && !root.pageState.reviewing : false

        ComposerGlyph {
            objectName: "camera-glyph"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            kind: "cameraOff"
            color: "white"
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "无法使用相机，请检查相机权限后重试"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 15 * Theme.fontScale
        }

        Button {
            objectName: "camera-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 44
            text: "重试"
            Accessible.name: "重试"
            onClicked: root.pageState.initialize()

            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: "white"
            }

            contentItem: Text {
                text: "重试"
                textFormat: Text.PlainText
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 15 * Theme.fontScale
            }
        }
    }

    LineIcon {
        anchors.centerIn: parent
        width: 32
        height: 32
        visible: root.pageState ? (root.pageState.initializing || (!root.pageState.live && !root.pageState.reviewing && !root.pageState.failed)) : true
        kind: "spinner"
        color: "white"
    }

    AbstractButton {
        objectName: "camera-exit"
        x: 8
        y: 8
        width: 48
        height: 48
        Accessible.role: Accessible.Button
        Accessible.name: "退出拍照"
        onClicked: root.pageState.exit()

        background: Rectangle {
            radius: 24
            color: Qt.rgba(0, 0, 0, 0.45)
        }

        contentItem: Item {
            ComposerGlyph {
                objectName: "camera-glyph"
                anchors.centerIn: parent
                width: 22
                height: 22
                kind: "close"
                color: "white"
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 112
        visible: root.pageState ? !root.pageState.failed || root.pageState.reviewing : false
        color: Qt.rgba(0, 0, 0, 0.55)

        AbstractButton {
            objectName: "camera-shutter"
            anchors.centerIn: parent
            width: 72
            height: 72
            visible: root.pageState ? !root.pageState.reviewing : false
            Accessible.role: Accessible.Button
            Accessible.name: root.pageState ? root.pageState.shutterLabel : "拍照"
            onClicked: root.pageState.shutter()

            background: Rectangle {
                radius: 36
                color: "transparent"
                border.width: 4
                border.color: "white"

                Rectangle {
                    anchors.centerIn: parent
                    width: 58
                    height: 58
                    radius: 29
                    color: "white"
                }
            }
        }

        Row {
            anchors.centerIn: parent
            spacing: 16
            visible: root.pageState ? root.pageState.reviewing : false

            Button {
                objectName: "camera-retake"
                width: 140
                height: 48
                text: "重拍"
                Accessible.name: "重拍"
                onClicked: root.pageState.retake()
            }

            Button {
                objectName: "camera-use-photo"
                width: 140
                height: 48
                text: "使用照片"
                Accessible.name: "使用照片"
                palette.button: Theme.primary
                palette.buttonText: "white"
                onClicked: root.pageState.usePhoto()
            }
        }
    }
}
