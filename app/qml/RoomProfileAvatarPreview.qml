import QtQuick
import Vandrel

// The large avatar preview's button over a profile card's avatar: present only once the
// picture could be loaded; a tap opens the full-size picture.
PressSurface {
    id: button

    property string url

    objectName: "room-member-profile-avatar-preview"
    color: "transparent"
    radius: width / 2
    Accessible.name: "查看头像大图"
    onActivated: {
        const dialog = previewComponent.createObject(button, {
            url: button.url
        }) as ImagePreviewDialog
        if (dialog)
            dialog.open()
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    Component {
        id: previewComponent

        ImagePreviewDialog {}
    }
}
