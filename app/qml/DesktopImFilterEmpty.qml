import QtQuick
import Vandrel

// Nothing passes the messaging list's search and filters: a search-off icon, the text that says
// why, and "清除搜索和筛选".
Column {
    id: view

    property string text

    signal clearRequested()

    objectName: "desktop-im-filter-empty"
    spacing: Theme.spacingM

    DesktopImIcon {
        objectName: "desktop-im-state-icon"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 28
        height: 28
        kind: "searchOff"
        color: Theme.hintText
    }

    Text {
        objectName: "desktop-im-filter-empty-text"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, view.width)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.text
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13 * Theme.fontScale
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        objectName: "desktop-im-filter-clear"
        anchors.horizontalCenter: parent.horizontalCenter
        width: clearText.implicitWidth + 2 * Theme.spacingL
        height: 32
        radius: 16
        color: clearHover.hovered ? Theme.hoverFill : Theme.background
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.primary : Theme.outline
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: "清除搜索和筛选"
        Accessible.onPressAction: view.clearRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                view.clearRequested()
                event.accepted = true
            }
        }

        HoverHandler {
            id: clearHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: view.clearRequested()
        }

        Text {
            id: clearText

            anchors.centerIn: parent
            text: "清除搜索和筛选"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            Accessible.ignored: true
        }
    }
}
