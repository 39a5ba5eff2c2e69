import QtQuick
import Vandrel

// The messaging sidebar's top row. With the search closed: a button that looks like an empty
// field ("搜索", announced "搜索会话") and the compose button beside it. With the search open:
// the one-line field (its clear button while it holds text) and "取消" in the compose button's
// place. The text shown follows `searchText`; only the user's edits are reported.
Item {
    id: row

    property bool searchOpen: false
    property string searchText
    property bool composeDirectAvailable: false
    property bool composeGroupAvailable: false

    signal openSearchRequested()
    signal searchEdited(string text)
    signal clearRequested()
    signal cancelRequested()
    signal composeDirectRequested()
    signal composeGroupRequested()

    // The open or closed row as shown. It follows `searchOpen` only here, so that a search
    // closing (Escape, "取消") with the keyboard in it can first see that and hand the keyboard
    // to the search button that stands again in its place: the hidden field would leave it on
    // nothing.
    property bool shownOpen: false

    function focusField() {
        input.forceActiveFocus()
    }

    onSearchOpenChanged: {
        const keysInSearch = input.activeFocus || clear.activeFocus || cancel.activeFocus
        row.shownOpen = row.searchOpen
        if (!row.searchOpen && keysInSearch)
            entry.forceActiveFocus(Qt.OtherFocusReason)
    }
    Component.onCompleted: row.shownOpen = row.searchOpen

    implicitHeight: 44

    Rectangle {
        id: entry

        objectName: "desktop-im-search-entry"
        visible: !row.shownOpen
        anchors.left: parent.left
        anchors.right: compose.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        height: 36
        radius: 10
        color: entryHover.hovered ? Theme.hoverFill : Theme.background
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.primary : Theme.divider
        activeFocusOnTab: visible

        Accessible.role: Accessible.Button
        Accessible.name: "搜索会话"
        Accessible.onPressAction: row.openSearchRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                row.openSearchRequested()
                event.accepted = true
            }
        }

        HoverHandler {
            id: entryHover

            cursorShape: Qt.IBeamCursor
        }

        ExclusiveTapHandler {
            onTapped: row.openSearchRequested()
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            DesktopImIcon {
                objectName: "desktop-im-search-icon"
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                kind: "search"
                color: Theme.hintText
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "搜索"
                textFormat: Text.PlainText
                color: Theme.hintText
                font.pixelSize: 13 * Theme.fontScale
                Accessible.ignored: true
            }
        }
    }

    ImComposeButton {
        id: compose

        visible: !row.shownOpen
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        directAvailable: row.composeDirectAvailable
        groupAvailable: row.composeGroupAvailable
        onDirectRequested: row.composeDirectRequested()
        onGroupRequested: row.composeGroupRequested()
    }

    Rectangle {
        id: field

        visible: row.shownOpen
        anchors.left: parent.left
        anchors.right: cancel.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        height: 36
        radius: 10
        color: Theme.background
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? Theme.primary : Theme.divider

        DesktopImIcon {
            id: glass

            objectName: "desktop-im-search-icon"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            kind: "search"
            color: Theme.textSecondary
        }

        TextInput {
            id: input

            objectName: "desktop-im-search-field"
            anchors.left: glass.right
            anchors.leftMargin: 6
            anchors.right: clear.visible ? clear.left : parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: row.searchText
            clip: true
            color: Theme.textPrimary
            selectionColor: Theme.selection
            selectedTextColor: Theme.textPrimary
            selectByMouse: true
            font.pixelSize: 13 * Theme.fontScale
            activeFocusOnTab: row.shownOpen
            Accessible.role: Accessible.EditableText
            Accessible.name: "搜索会话"
            Accessible.description: "搜索"
            onTextEdited: row.searchEdited(text)
        }

        Text {
            anchors.fill: input
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: "搜索"
            textFormat: Text.PlainText
            color: Theme.hintText
            elide: Text.ElideRight
            font.pixelSize: 13 * Theme.fontScale
            Accessible.ignored: true
        }

        DesktopImIcon {
            id: clear

            objectName: "desktop-im-search-clear"
            visible: row.searchText.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            kind: "cancel"
            color: clearHover.hovered ? Theme.textSecondary : Theme.hintText
            activeFocusOnTab: visible

            Accessible.role: Accessible.Button
            Accessible.name: "清除搜索"
            Accessible.onPressAction: row.clearRequested()

            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    row.clearRequested()
                    event.accepted = true
                }
            }

            HoverHandler {
                id: clearHover

                cursorShape: Qt.PointingHandCursor
            }

            ExclusiveTapHandler {
                onTapped: row.clearRequested()
            }

            // The glyph is smaller than a finger's worth of target; the ring stands a little
            // outside it so it reads as the button's, not as part of the cross.
            FocusRing {
                anchors.margins: -4
                radius: 6
                shown: clear.activeFocus
            }
        }
    }

    Rectangle {
        id: cancel

        objectName: "desktop-im-search-cancel"
        visible: row.shownOpen
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: cancelText.implicitWidth + 2 * Theme.spacingS
        height: 32
        radius: Theme.radiusS
        color: cancelHover.hovered ? Theme.darkTint : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: visible

        Accessible.role: Accessible.Button
        Accessible.name: "取消"
        Accessible.onPressAction: row.cancelRequested()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                row.cancelRequested()
                event.accepted = true
            }
        }

        HoverHandler {
            id: cancelHover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: row.cancelRequested()
        }

        Text {
            id: cancelText

            anchors.centerIn: parent
            text: "取消"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 13 * Theme.fontScale
            Accessible.ignored: true
        }
    }
}
