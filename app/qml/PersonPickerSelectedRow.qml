import QtQuick
import Vandrel

// A selected person in the selected pane: the avatar, the name, the department, the failure of
// the last member adding in red, and a remove button.
Item {
    id: row

    required property int index
    required property string key
    required property string principal
    required property string displayName
    required property string department
    required property string avatarUrl
    required property string failureCode
    required property bool disabled
    required property string accessibleName

    readonly property PersonPickerSelectedList list: ListView.view as PersonPickerSelectedList

    function focusRemove() {
        remove.forceActiveFocus(Qt.TabFocusReason)
    }

    objectName: row.key
    width: row.list ? row.list.width : 0
    height: Math.max(56, texts.implicitHeight + 2 * Theme.spacingS)
    Accessible.role: Accessible.ListItem
    Accessible.name: row.displayName

    Rectangle {
        visible: row.index > 0
        anchors.left: texts.left
        anchors.right: parent.right
        height: 1
        color: Theme.divider
    }

    RoomAvatar {
        id: avatar

        objectName: "picker-selected-avatar"
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        title: row.displayName
        isGroup: false
        photoUrl: row.avatarUrl
    }

    Column {
        id: texts

        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: remove.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            text: row.displayName
            textFormat: Text.PlainText
            color: Theme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14 * Theme.fontScale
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
            objectName: "picker-selected-failure"
            width: parent.width
            visible: row.failureCode !== ""
            text: "未添加：" + row.failureCode
            textFormat: Text.PlainText
            color: Theme.error
            elide: Text.ElideRight
            font.pixelSize: 12 * Theme.fontScale
        }
    }

    PersonPickerBarAction {
        id: remove

        objectName: "picker-selected-remove:" + row.principal
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        icon: "close"
        label: row.accessibleName
        enabled: !row.disabled
        onActivated: {
            if (row.list)
                row.list.removeAt(row.index, row.principal, remove.activeFocus)
        }
    }
}
