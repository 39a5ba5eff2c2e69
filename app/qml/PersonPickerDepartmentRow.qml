import QtQuick
import Vandrel

// One department of the directory: in the selection modes a round select button first (ticked
// when the whole department is chosen, which also tints the row), then a folder, the name and
// the path, and a chevron; the body and the chevron open the department (the chevron for the
// pointer only).
Rectangle {
    id: row

    property string departmentId
    property string name
    property string pathText
    property bool selected: false
    property bool selectable: false
    property bool disabled: false
    property string selectLabel
    property string openLabel

    signal openRequested()
    signal toggleRequested()

    implicitHeight: 60
    color: row.selected ? Theme.primaryTint : "transparent"
    enabled: !row.disabled
    opacity: row.disabled ? 0.6 : 1

    Rectangle {
        id: select

        objectName: "picker-department-select:" + row.departmentId
        visible: row.selectable
        x: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.hitTarget - 8
        height: Theme.hitTarget - 8
        radius: width / 2
        color: selectHover.hovered ? Theme.darkTint : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: row.selectable && row.enabled

        Accessible.role: Accessible.Button
        Accessible.name: row.selectLabel
        Accessible.selectable: true
        Accessible.selected: row.selected
        Accessible.onPressAction: if (row.enabled) row.toggleRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (row.enabled)
                    row.toggleRequested()
                event.accepted = true
            }
        }

        HoverHandler {
            id: selectHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: row.toggleRequested()
        }

        Rectangle {
            anchors.centerIn: parent
            width: 22
            height: 22
            radius: 11
            color: row.selected ? Theme.primary : "transparent"
            border.width: row.selected ? 0 : 1.5
            border.color: Theme.outline

            PersonPickerIcon {
                anchors.centerIn: parent
                visible: row.selected
                width: 16
                height: 16
                kind: "check"
                color: Theme.onPrimary
            }
        }
    }

    Rectangle {
        id: body

        objectName: "picker-department-open:" + row.departmentId
        anchors.left: row.selectable ? select.right : parent.left
        anchors.leftMargin: row.selectable ? Theme.spacingXs : Theme.spacingL
        anchors.right: chevron.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: bodyHover.hovered && !row.selected ? Theme.hoverFill : "transparent"
        radius: Theme.radiusS
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: row.enabled

        Accessible.role: Accessible.Button
        Accessible.name: row.openLabel
        Accessible.onPressAction: if (row.enabled) row.openRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (row.enabled)
                    row.openRequested()
                event.accepted = true
            }
        }

        HoverHandler {
            id: bodyHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: row.openRequested()
        }

        Rectangle {
            id: folder

            x: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: Theme.radiusS
            color: Theme.accentBlueTint

            PersonPickerIcon {
                objectName: "picker-department-folder"
                anchors.centerIn: parent
                width: 20
                height: 20
                kind: "folder"
                color: Theme.accentBlue
            }
        }

        Column {
            anchors.left: folder.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15 * Theme.fontScale
            }

            Text {
                width: parent.width
                text: row.pathText
                textFormat: Text.PlainText
                color: Theme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12 * Theme.fontScale
            }
        }
    }

    PersonPickerBarAction {
        id: chevron

        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingXs
        anchors.verticalCenter: parent.verticalCenter
        icon: "chevronRight"
        label: row.openLabel
        // The same opening as the body beside it, which the keyboard and a screen reader
        // already have: a second stop of the same name would only say it twice.
        activeFocusOnTab: false
        Accessible.ignored: true
        onActivated: row.openRequested()
    }
}
