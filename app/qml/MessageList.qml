import QtQuick
import Vandrel

// The message area of a room page: the spinner while the first page loads, the hint of an
// empty room (or of messages that failed to load, with a retry), otherwise the list of messages running from its bottom up, with the unread
// capsule at its top right and the new-message indicator at its bottom right.
Item {
    id: area

    property RoomPageState pageState
    property DesktopFilePreview filePreview

    readonly property bool selecting: area.pageState !== null && area.pageState.selection.active
    readonly property RoomMarquee marquee: bandState

    objectName: "room-message-area"

    // The list takes the keyboard on its current row (the one its ring marks); with no list
    // shown (an empty room, a failed load) nothing here takes it.
    function takeKeyboard(): bool {
        if (!list.visible)
            return false
        list.forceActiveFocus(Qt.OtherFocusReason)
        return true
    }

    LineIcon {
        objectName: "room-center-spinner"
        anchors.centerIn: parent
        width: 22
        height: 22
        kind: "spinner"
        color: Theme.primaryDeep
        running: area.pageState !== null && !area.pageState.reducedMotion
        visible: area.pageState !== null && area.pageState.loadingFirstPage && !area.pageState.hasRows
        Accessible.role: Accessible.Animation
        Accessible.name: "正在加载"
    }

    // Without rows: the hint of an empty (or stopped) room, or, when the messages could not be
    // read, that they failed with a retry under it.
    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: Theme.spacingS
        visible: area.pageState !== null && !area.pageState.loadingFirstPage && !area.pageState.hasRows

        Text {
            objectName: "room-empty-hint"
            width: parent.width
            text: area.pageState ? area.pageState.emptyHint : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RoomTextAction {
            objectName: "room-history-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: area.pageState !== null && area.pageState.historyFailed
            label: "重试"
            pixelSize: 14
            textColor: Theme.primaryDeep
            onActivated: area.pageState.retryLoad()
        }
    }

    RoomSelectionGuide {
        id: guide

        width: parent.width
        visible: area.selecting
    }

    MessageListView {
        id: list

        anchors.top: area.selecting ? guide.bottom : parent.top
        anchors.bottom: parent.bottom
        width: parent.width
        marquee: bandState
        visible: area.pageState !== null && area.pageState.hasRows
        pageState: area.pageState
        filePreview: area.filePreview
        messageMenu: messageMenu
        delegate: MessageListRow {}
        header: MessageListLoadNewerRow {}
        footer: MessageListLoadOlderRow {}

        // The Menu key (or Shift+F10) opens the menu of the row the keyboard stands on.
        Keys.onPressed: event => {
            const menuKey = event.key === Qt.Key_Menu
                          || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))
            const current = list.currentItem as MessageListRow
            if (menuKey && current) {
                current.openMenuFromKeyboard()
                event.accepted = true
            }
        }
    }

    RoomMessageMenu {
        id: messageMenu

        pageState: area.pageState
    }

    // The desktop rubber band: a primary-button drag from an empty part of the list selects the
    // messages it passes over. Presses it declines (on a bubble, an avatar, a control, the scroll
    // bar strip) go on to the list and the rows as usual.
    RoomMarquee {
        id: bandState

        pageState: area.pageState
        viewport: list
        focusTarget: bandFocus
    }

    Item {
        id: bandFocus

        objectName: "room-marquee-focus"
        Keys.onEscapePressed: event => {
            if (event.modifiers === Qt.NoModifier && bandState.tracking) {
                bandState.cancel()
                event.accepted = true
            }
        }
        // While a band runs, Escape is its own, before the window's.
        Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
                                 && event.modifiers === Qt.NoModifier && bandState.tracking
    }

    MouseArea {
        objectName: "room-marquee-viewport"
        anchors.fill: list
        enabled: bandState.enabled || bandState.tracking
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        onPressed: mouse => {
            mouse.accepted = bandState.press(Qt.point(mouse.x, mouse.y), mouse.buttons,
                                             mouse.source === Qt.MouseEventNotSynthesized)
        }
        onPositionChanged: mouse => bandState.move(Qt.point(mouse.x, mouse.y))
        onReleased: bandState.release()
        onCanceled: bandState.cancel()
    }

    Rectangle {
        objectName: "room-marquee-overlay"
        x: list.x + bandState.band.x
        y: list.y + bandState.band.y
        width: bandState.band.width
        height: bandState.band.height
        visible: bandState.active && width > 0 && height > 0
        enabled: false
        radius: Math.min(6, Math.min(width, height) / 2)
        color: "#17000000"
    }

    MessageListPill {
        objectName: "room-unread-capsule"
        visible: area.pageState !== null && area.pageState.capsuleVisible
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        arrowUp: true
        label: area.pageState ? area.pageState.capsuleLabel : ""
        accessibleName: label
        onActivated: area.pageState.openFirstUnread()
    }

    MessageListPill {
        objectName: "room-new-message-float"
        visible: area.pageState !== null && area.pageState.floatShown
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        arrowUp: false
        label: area.pageState ? area.pageState.floatLabel : ""
        accessibleName: area.pageState ? area.pageState.floatAccessibleName : ""
        toolTip: accessibleName
        onActivated: area.pageState.returnToNewest()
    }
}
