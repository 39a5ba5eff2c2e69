import QtQuick
import Vandrel

// The room list failed to load: an error icon, "消息加载失败" over the detail line (at most two
// lines), and "重试" while a retry exists. Announced as an alert with the title and the detail.
Column {
    id: view

    property string detail
    property bool retryAvailable: false

    signal retryRequested()

    objectName: "desktop-im-error"
    spacing: Theme.spacingS

    Accessible.role: Accessible.AlertMessage
    Accessible.name: "消息加载失败" + "：" + view.detail

    DesktopImIcon {
        objectName: "desktop-im-state-icon"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 28
        height: 28
        kind: "error"
        color: Theme.error
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "消息加载失败"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 14 * Theme.fontScale
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }

    Text {
        objectName: "desktop-im-error-detail"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, view.width)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        text: view.detail
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        Accessible.ignored: true
    }

    Item {
        width: 1
        height: Theme.spacingXs
    }

    Rectangle {
        objectName: "desktop-im-retry"
        visible: view.retryAvailable
        anchors.horizontalCenter: parent.horizontalCenter
        width: retryRow.implicitWidth + 2 * Theme.spacingL
        height: 32
        radius: 16
        color: retryHover.hovered ? Theme.primaryDeep : Theme.primary
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primaryDeep
        activeFocusOnTab: visible

        Accessible.role: Accessible.Button
        Accessible.name: "重试"
        Accessible.onPressAction: view.retryRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                view.retryRequested()
                event.accepted = true
            }
        }

        HoverHandler {
            id: retryHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: view.retryRequested()
        }

        Row {
            id: retryRow

            anchors.centerIn: parent
            spacing: 6

            DesktopImIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                kind: "refresh"
                color: Theme.onPrimary
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "重试"
                textFormat: Text.PlainText
                color: Theme.onPrimary
                font.pixelSize: 13 * Theme.fontScale
                Accessible.ignored: true
            }
        }
    }
}
