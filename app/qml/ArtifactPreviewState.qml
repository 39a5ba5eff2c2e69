import QtQuick
import Vandrel

// The status view of an artifact preview phase: a spinner while checking or converting (with
// the download's progress when its total is known), else the phase's symbol; the phase's text;
// and, when the host gives one, the retry button. Also the loading and failure view of the
// renderers, which give no byte counts and no retry.
Item {
    id: root

    property string phase: "checking"
    property real receivedBytes: 0
    // Negative: no total.
    property real totalBytes: -1
    property bool retryAvailable
    property bool reducedMotion

    // What it shows, for its hosts and their tests.
    readonly property string text: status.text
    readonly property bool busy: status.busy

    signal retryRequested()

    objectName: "artifact-preview-state"
    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48

    ArtifactPreviewStatus {
        id: status

        phase: root.phase
        receivedBytes: root.receivedBytes
        totalBytes: root.totalBytes
    }

    Column {
        id: column

        anchors.centerIn: parent
        width: Math.max(0, root.width - 48)
        spacing: 0
        Accessible.role: Accessible.StaticText
        Accessible.name: status.text

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 34
            height: 34

            ArtifactProgressRing {
                objectName: "artifact-preview-state-spinner"
                anchors.centerIn: parent
                width: 30
                height: 30
                stroke: 2.4
                visible: status.busy
                value: status.progress
                still: root.reducedMotion
            }

            ArtifactIcon {
                objectName: "artifact-preview-state-symbol"
                anchors.fill: parent
                visible: !status.busy
                kind: status.symbol
                color: "#9a948e"
            }
        }

        Item {
            width: 1
            height: 12
        }

        Text {
            objectName: "artifact-preview-state-text"
            width: parent.width
            text: status.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.ignored: true
        }

        Item {
            width: 1
            height: 10
            visible: root.retryAvailable
        }

        PressSurface {
            objectName: "artifact-preview-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.retryAvailable
            width: retryRow.implicitWidth + 28
            height: 36
            radius: 18
            color: "transparent"
            border.width: 1
            border.color: Theme.outline
            Accessible.name: "重试"
            Accessible.description: "重新检查预览"
            onActivated: root.retryRequested()

            Row {
                id: retryRow

                anchors.centerIn: parent
                spacing: 6

                ArtifactIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    kind: "refresh"
                    color: Theme.primary
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "重试"
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 13 * Theme.fontScale
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
