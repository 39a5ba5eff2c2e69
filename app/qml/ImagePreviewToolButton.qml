import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A 48 × 48 round button of the image preview with its glyph and tooltip.
PressSurface {
    id: button

    property string glyph
    property string tip
    property string glyphKey

    width: 48
    height: 48
    radius: 24
    color: hover.hovered ? "#0f000000" : "transparent"
    Accessible.name: button.tip
    ToolTip.visible: hover.hovered
    ToolTip.text: button.tip
    ToolTip.delay: 500

    HoverHandler {
        id: hover
    }

    ImagePreviewGlyph {
        objectName: button.glyphKey
        anchors.centerIn: parent
        width: 25
        height: 25
        kind: button.glyph
    }
}
