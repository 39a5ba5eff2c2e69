import QtQuick
import Vandrel

// One person of the picker: in the selection modes a round check mark (ticked when picked), the
// avatar, the name (greyed when the row takes no taps), the department, the failure of the last
// member adding in red, and at the end the note ("已在群聊") or, in direct mode, a chevron.
Rectangle {
    id: row

    property string principal
    property string displayName
    property string department
    property string avatarUrl
    property string failureCode
    property string note
    property bool picked: false
    property bool disabled: false
    property bool checkable: false
    property bool chevron: false
    property string accessibleName

    signal activated()

    implicitHeight: Math.max(60, texts.implicitHeight + 2 * Theme.spacingS)
    enabled: !row.disabled
    color: hover.hovered && !row.disabled ? Theme.hoverFill : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.primary
    activeFocusOnTab: !row.disabled

    Accessible.role: Accessible.Button
    Accessible.name: row.accessibleName
    Accessible.selectable: row.checkable
    Accessible.selected: row.picked
    Accessible.onPressAction: if (!row.disabled) row.activated()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (!row.disabled)
                row.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover

        enabled: !row.disabled
        cursorShape: Qt.PointingHandCursor
    }

    ExclusiveTapHandler {
        enabled: !row.disabled
        onTapped: row.activated()
    }

    Rectangle {
        id: check

        objectName: "picker-person-check:" + row.principal
        visible: row.checkable
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: 11
        color: row.picked ? Theme.primary : "transparent"
        border.width: row.picked ? 0 : 1.5
        border.color: row.disabled ? Theme.divider : Theme.outline
        opacity: row.disabled && !row.picked ? 0.6 : 1

        PersonPickerIcon {
            anchors.centerIn: parent
            visible: row.picked
            width: 16
            height: 16
            kind: "check"
            color: Theme.onPrimary
        }
    }

    RoomAvatar {
        id: avatar

        objectName: "picker-person-avatar"
        x: row.checkable ? check.x + check.width + Theme.spacingM : Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        title: row.displayName
        isGroup: false
        photoUrl: row.avatarUrl
        opacity: row.disabled && row.note !== "" ? 0.6 : 1
    }

    Column {
        id: texts

        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: trailing.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            text: row.displayName
            textFormat: Text.PlainText
            color: row.disabled ? Theme.hintText : Theme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15 * Theme.fontScale
        }

        Text {
            width: parent.width
            visible: row.department !== ""
            text: row.department
            textFormat: Text.PlainText
            color: Theme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12 * Theme.fontScale
        }

        Text {
            objectName: "picker-person-failure"
            width: parent.width
            visible: row.failureCode !== ""
            text: "未添加：" + row.failureCode
            textFormat: Text.PlainText
            color: Theme.error
            elide: Text.ElideRight
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    Item {
        id: trailing

        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: row.note !== "" ? noteText.implicitWidth : (row.chevron ? 16 : 0)
        height: 20

        Text {
            id: noteText

            objectName: "picker-person-note"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.note !== ""
            text: row.note
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
        }

        PersonPickerIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.note === "" && row.chevron
            width: 16
            height: 16
            kind: "chevronRight"
            color: Theme.hintText
        }
    }
}
