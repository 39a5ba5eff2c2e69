pragma ComponentBehavior: Bound

import QtQuick
import Vandrel

// The unsent question's attachments over the composer: nothing at all without drafts, else a
// horizontally scrolling row 68 px high with the chips in draft order, 8 px apart.
ListView {
    id: root

    property AssistantAttachmentListModel drafts
    // The chips' actions; off while a reply is in flight.
    property bool actionsEnabled: true

    signal removeRequested(string draftId)
    signal retryRequested(string draftId)

    objectName: "assistant-attachment-bar"
    model: root.drafts
    visible: root.count > 0
    height: visible ? 68 : 0
    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 2
    rightMargin: 2
    topMargin: 4
    bottomMargin: 4
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Accessible.role: Accessible.List
    Accessible.name: "附件"

    delegate: AssistantAttachmentChip {
        actionsEnabled: root.actionsEnabled
        onRemoveRequested: draftId => root.removeRequested(draftId)
        onRetryRequested: draftId => root.retryRequested(draftId)
    }
}
