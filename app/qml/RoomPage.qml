import QtQuick
import Vandrel

// The conversation page of one IM room as the desktop shell embeds it in its messages pane:
// the header, the fatal and error banners, the message list, and below it the place of the
// composer; the page's notices at its foot. The page state follows the controller it is given
// and keeps the view state of the room (unread snapshot, jumps, read scans).
Rectangle {
    id: page

    // The RoomChatController of the room shown.
    property QtObject controller
    // The AppLifecycleAdapter the page follows (flushing reads in the background, scanning again
    // on the way back).
    property QtObject lifecycle
    // The room list's title; the controller's own title stands in while it is empty.
    property string title
    // The workspace's active flag: read scans run only while it is set.
    property bool active: true
    // Whether the page attaches and detaches the controller itself.
    property bool manageAttachment: false
    property bool reducedMotion: false
    // What stands below the message list (the composer bar).
    default property alias bottomBar: bottomSlot.data
    readonly property RoomPageState pageState: roomState

    objectName: "room-page"
    color: Theme.background

    RoomPageState {
        id: roomState

        objectName: "room-page-state"
        controller: page.controller
        lifecycle: page.lifecycle
        active: page.active
        manageAttachment: page.manageAttachment
        reducedMotion: page.reducedMotion
        embedded: true
    }

    RoomPageHeader {
        id: header

        width: parent.width
        title: page.title !== "" ? page.title : roomState.title
    }

    Column {
        id: banners

        anchors.top: header.bottom
        width: parent.width

        RoomPageBanner {
            objectName: "room-fatal-banner"
            width: parent.width
            visible: roomState.fatalText !== ""
            text: roomState.fatalText
            retryable: false
        }

        RoomPageBanner {
            objectName: "room-error-banner"
            width: parent.width
            visible: roomState.errorText !== ""
            text: roomState.errorText
            onRetryRequested: roomState.retryLoad()
        }

        RoomPageBanner {
            objectName: "room-agent-error-banner"
            width: parent.width
            visible: roomState.agentErrorText !== ""
            text: roomState.agentErrorText
            onRetryRequested: roomState.retryAgentState()
        }
    }

    MessageList {
        anchors.top: banners.bottom
        anchors.bottom: bottomSlot.top
        width: parent.width
        pageState: roomState
    }

    Item {
        id: bottomSlot

        objectName: "room-bottom-bar"
        anchors.bottom: parent.bottom
        width: parent.width
        height: childrenRect.height
    }

    RoomPageNotice {
        text: roomState.notice
    }
}
