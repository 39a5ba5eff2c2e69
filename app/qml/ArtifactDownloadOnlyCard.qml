import QtQuick
import Vandrel

// The card of a file that can only be downloaded and opened: the whole card is one tap target
// and its status carries a tone ("neutral", "progress", "success", "error").
Rectangle {
    id: root

    property string key
    property string name
    property string typeLabel
    property string status
    property string tone: "neutral"
    // 0..1, or negative for none; read only in the tone "progress".
    property real progress: -1
    property bool tapEnabled

    signal tapped()

    readonly property color toneColour: root.tone === "success" ? "#1b7f2e"
                                                                : (root.tone === "error" ? "#c0362c" : "#666666")

    objectName: root.key
    implicitWidth: 360
    implicitHeight: Math.max(68, column.implicitHeight + 20)
    width: Math.min(360, implicitWidth)
    radius: 12
    color: "#ffffff"
    border.width: 1
    border.color: Theme.outline
    activeFocusOnTab: root.tapEnabled
    Accessible.role: Accessible.Button
    Accessible.name: root.status + "：" + root.name
    Accessible.description: root.name + "\n" + root.status
    Accessible.onPressAction: if (root.tapEnabled) root.tapped()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (root.tapEnabled)
                root.tapped()
            event.accepted = true
        }
    }

    ExclusiveTapHandler {
        enabled: root.tapEnabled
        onTapped: root.tapped()
    }

    Rectangle {
        id: badgeBox

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 38
        radius: 8
        color: Theme.primaryTint

        Text {
            anchors.centerIn: parent
            text: root.typeLabel.substring(0, 4)
            textFormat: Text.PlainText
            color: Theme.primary
            font.pixelSize: 9.5 * Theme.fontScale
            font.bold: true
            Accessible.ignored: true
        }
    }

    Column {
        id: column

        anchors.left: badgeBox.right
        anchors.leftMargin: 10
        anchors.right: action.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter

        Text {
            width: parent.width
            text: ArtifactText.middleEllipsize(root.name, 32)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }

        Item {
            width: 1
            height: 3
        }

        Text {
            objectName: "artifact-download-only-status"
            width: parent.width
            text: root.status
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.toneColour
            font.pixelSize: 11.5 * Theme.fontScale
            Accessible.ignored: true
        }

        Item {
            width: 1
            height: 5
            visible: bar.visible
        }

        Rectangle {
            id: bar

            objectName: "artifact-download-only-progress"
            visible: root.tone === "progress"
            width: parent.width
            height: 3
            radius: 1.5
            color: Qt.rgba(0.76, 0.37, 0.25, 0.18)
            clip: true

            Rectangle {
                objectName: "artifact-download-only-progress-fill"
                visible: root.progress >= 0
                width: parent.width * Math.max(0, Math.min(1, root.progress))
                height: parent.height
                radius: 1.5
                color: Theme.primary
            }

            Rectangle {
                visible: root.progress < 0
                width: parent.width * 0.3
                height: parent.height
                radius: 1.5
                color: Theme.primary

                NumberAnimation on x {
                    from: -bar.width * 0.3
                    to: bar.width
                    duration: 1200
                    loops: Animation.Infinite
                    running: bar.visible && root.progress < 0
                }
            }
        }
    }

    Item {
        id: action

        objectName: "artifact-download-only-action"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44

        ArtifactProgressRing {
            anchors.centerIn: parent
            width: 18
            height: 18
            stroke: 2
            visible: root.tone === "progress"
            value: root.progress
        }

        ArtifactIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: root.tone !== "progress"
            kind: root.tone === "success" ? "folderOpen" : (root.tone === "error" ? "error" : "download")
            color: root.tone === "neutral" ? (root.tapEnabled ? "#c25e3f" : "#9a9a9a") : root.toneColour
        }
    }
}
