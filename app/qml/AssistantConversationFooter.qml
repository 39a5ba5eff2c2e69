import QtQuick
import Vandrel

// The room below a conversation's last message, which the bottom fade and the back-to-bottom
// button stand over.
Item {
    readonly property AssistantMessageList list: ListView.view as AssistantMessageList

    width: 1
    height: list ? list.bottomInset : 0
}
