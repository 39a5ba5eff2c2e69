import QtQuick
import Vandrel

// The room page's notice inside an image preview or the video player: their veil would show the
// page's own through it as a second, dimmed copy, so the page hides its own while one is open.
RoomPageNotice {
    id: notice

    property RoomMediaContext media
    // Whether the layer it stands in is open.
    property bool layerOpen: false

    text: media ? media.notice : ""
    error: media ? media.noticeError : false
    z: 10

    function tellMedia() {
        if (notice.media)
            notice.media.setNoticeLayer(notice, notice.layerOpen)
    }

    onLayerOpenChanged: tellMedia()
    onMediaChanged: tellMedia()
    Component.onCompleted: tellMedia()
}
