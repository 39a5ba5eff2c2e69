import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The seek slider of a media artifact, in whole milliseconds: disabled at 0 of 1 until the
// player knows the duration; moving it seeks.
Slider {
    id: root

    property ArtifactMediaSession session
    // Light on the video's dark bar, dark on the page.
    property bool light: false

    from: 0
    to: root.session ? root.session.sliderMaximum : 1
    value: root.session ? root.session.sliderValue : 0
    enabled: root.session !== null && root.session.sliderEnabled
    live: true
    Accessible.name: "播放进度"

    onMoved: {
        if (root.session)
            root.session.seekTo(Math.round(root.value))
    }

    background: Rectangle {
        x: root.leftPadding
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: root.availableWidth
        height: 4
        radius: 2
        color: root.light ? "#59FFFFFF" : Theme.outline

        Rectangle {
            width: root.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: root.enabled ? Theme.primaryDeep : Theme.disabledFill
        }
    }

    handle: Rectangle {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: 14
        height: 14
        radius: 7
        visible: root.enabled
        color: root.pressed ? Theme.primary : Theme.primaryDeep
        border.width: root.visualFocus ? 2 : 0
        border.color: root.light ? "white" : Theme.textPrimary
    }
}
