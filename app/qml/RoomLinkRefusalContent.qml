import QtQuick
import Vandrel

// The text and the "好的" button of the refused-link dialog.
Column {
    id: content

    property RoomLinkActions links: null

    spacing: Theme.spacingL
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: content.links ? content.links.refusalText : ""

    Keys.onReturnPressed: if (content.links) content.links.closeRefusal()
    Keys.onEnterPressed: if (content.links) content.links.closeRefusal()

    Text {
        objectName: "room-link-refusal-text"
        width: parent.width
        text: content.links ? content.links.refusalText : ""
        textFormat: Text.PlainText
        color: Theme.textPrimary
        wrapMode: Text.Wrap
        font.pixelSize: 15 * Theme.fontScale
    }

    PressSurface {
        objectName: "room-link-refusal-ok"
        anchors.right: parent.right
        width: okText.implicitWidth + 2 * Theme.spacingL
        height: 36
        radius: Theme.radiusS
        color: "#c25e3f"
        Accessible.name: "好的"
        onActivated: if (content.links) content.links.closeRefusal()

        Text {
            id: okText

            anchors.centerIn: parent
            text: "好的"
            textFormat: Text.PlainText
            color: "#ffffff"
            font.pixelSize: 14 * Theme.fontScale
            font.weight: Font.DemiBold
        }
    }
}
