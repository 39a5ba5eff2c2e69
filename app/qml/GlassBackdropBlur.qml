import QtQuick
import Qt5Compat.GraphicalEffects
import Vandrel

// The blur of a glass panel: the backdrop under the surface, grown by the kernel's reach so
// the edges blur with what lies just outside them, copied at the kernel's reduced size,
// blurred there, cut to the rounded surface and scaled back up. The panel loads it into its
// blur loader when there is a blur to draw.
Item {
    id: blurLayer

    // The panel whose backdrop, recipe and corners this blur follows.
    required property GlassPanel panel

    readonly property real downscale: blurLayer.panel.recipeValues.blurDownscale
    // The part of the backdrop that is read, in backdrop coordinates, and where its
    // top-left corner lies relative to the surface.
    property rect captureRect: Qt.rect(0, 0, 0, 0)
    property point captureOrigin: Qt.point(0, 0)

    // The panel may move without any of its own properties changing (a list scrolls,
    // a page slides in), so the capture follows every frame of the window.
    // The loader sizes the blur before it hands the panel over; completion tracks then.
    function track() {
        if (!blurLayer.panel)
            return
        const backdrop = blurLayer.panel.effectiveBackdrop
        if (!backdrop)
            return
        const reach = blurLayer.panel.recipeValues.blurReach
        const wanted = backdrop.mapFromItem(blurLayer, -reach, -reach,
                                            blurLayer.width + 2 * reach, blurLayer.height + 2 * reach)
        const left = Math.max(0, Math.floor(wanted.x))
        const top = Math.max(0, Math.floor(wanted.y))
        const right = Math.min(backdrop.width, Math.ceil(wanted.x + wanted.width))
        const bottom = Math.min(backdrop.height, Math.ceil(wanted.y + wanted.height))
        const spanX = Math.max(0, right - left)
        const spanY = Math.max(0, bottom - top)
        // Set only on a change: a new capture rectangle costs a new copy and a frame.
        if (left !== captureRect.x || top !== captureRect.y || spanX !== captureRect.width
                || spanY !== captureRect.height)
            captureRect = Qt.rect(left, top, spanX, spanY)
        const origin = blurLayer.mapFromItem(backdrop, left, top)
        if (origin.x !== captureOrigin.x || origin.y !== captureOrigin.y)
            captureOrigin = origin
    }

    Component.onCompleted: track()
    onWidthChanged: track()
    onHeightChanged: track()

    // A hidden panel (a screen below the top of the navigator) draws nothing and
    // needs no tracking; it catches up when it is shown again.
    Connections {
        target: blurLayer.Window.window
        enabled: blurLayer.panel.visible
        function onAfterAnimating() { blurLayer.track() }
    }

    Connections {
        target: blurLayer.panel
        function onEffectiveBackdropChanged() { blurLayer.track() }
        function onRecipeValuesChanged() { blurLayer.track() }
    }

    ShaderEffectSource {
        id: capture
        visible: false
        sourceItem: blurLayer.panel.effectiveBackdrop
        sourceRect: blurLayer.captureRect
        // The copy is made at the reduced size right away: nothing full-size is kept.
        readonly property real pixelsPerPoint: Screen.devicePixelRatio / blurLayer.downscale
        textureSize: Qt.size(Math.ceil(blurLayer.captureRect.width * pixelsPerPoint),
                             Math.ceil(blurLayer.captureRect.height * pixelsPerPoint))
        smooth: true
    }

    Item {
        id: reduced
        width: blurLayer.width / blurLayer.downscale
        height: blurLayer.height / blurLayer.downscale
        scale: blurLayer.downscale
        transformOrigin: Item.TopLeft
        layer.enabled: true
        layer.smooth: true
        layer.effect: OpacityMask {
            maskSource: roundedMask
        }

        GaussianBlur {
            objectName: "glass-blur"
            x: blurLayer.captureOrigin.x / blurLayer.downscale
            y: blurLayer.captureOrigin.y / blurLayer.downscale
            width: blurLayer.captureRect.width / blurLayer.downscale
            height: blurLayer.captureRect.height / blurLayer.downscale
            source: capture
            deviation: blurLayer.panel.recipeValues.blurDeviation
            radius: blurLayer.panel.recipeValues.blurRadius
            samples: blurLayer.panel.recipeValues.blurSamples
        }
    }

    Rectangle {
        id: roundedMask
        visible: false
        width: reduced.width
        height: reduced.height
        radius: blurLayer.panel.radius / blurLayer.downscale
        antialiasing: true
    }
}
