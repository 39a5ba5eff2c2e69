import QtQuick
import Qt5Compat.GraphicalEffects
import Vandrel

// A frosted-glass surface of one of the theme's recipes around its content. With the blur
// on, what lies behind the panel shows through its fill blurred by the recipe's strength.
Item {
    id: root

    property string recipe: "control"
    property real radius: Theme.radiusM
    property real padding: 0
    property real margin: 0
    // Left undefined, the recipe decides.
    property var fillColor: undefined
    property var borderColor: undefined
    // A list of { color, blurRadius, offsetX, offsetY }; undefined gives the recipe's shadow.
    property var shadows: undefined
    property bool blur: true
    // What the blur reads: the item that lies behind the panel. Left null, it is the page
    // background of the nearest AmbientBackground around the panel. It must not contain
    // the panel itself.
    property Item backdrop: null

    default property alias content: contentArea.data

    readonly property var recipeValues: Theme.glass(recipe)
    readonly property var effectiveShadows: shadows !== undefined ? shadows : [{
        color: Qt.rgba(recipeValues.shadowColor.r, recipeValues.shadowColor.g, recipeValues.shadowColor.b,
                       recipeValues.shadowOpacity),
        blurRadius: recipeValues.shadowBlurRadius,
        offsetX: recipeValues.shadowOffsetX,
        offsetY: recipeValues.shadowOffsetY
    }]
    readonly property Item effectiveBackdrop: backdrop ? backdrop : nearestPageBackdrop(root.parent)
    // Nothing is captured or blurred unless there is a blur to draw, something to read and a
    // renderer that draws shader effects (the software one does not).
    readonly property bool blurActive: blur && recipeValues.blurRadius > 0 && effectiveBackdrop !== null
                                       && GraphicsInfo.api !== GraphicsInfo.Software
                                       && GraphicsInfo.api !== GraphicsInfo.Unknown

    // Reading each ancestor's parent here makes the binding above follow a move of the panel.
    function nearestPageBackdrop(item) {
        for (let at = item; at; at = at.parent) {
            if (at.glassBackdrop)
                return at.glassBackdrop
        }
        return null
    }

    implicitWidth: (contentArea.children.length > 0 ? contentArea.children[0].implicitWidth : 0)
                   + 2 * (padding + margin)
    implicitHeight: (contentArea.children.length > 0 ? contentArea.children[0].implicitHeight : 0)
                    + 2 * (padding + margin)

    Item {
        id: box
        anchors.fill: parent
        anchors.margins: root.margin

        Repeater {
            model: root.effectiveShadows
            delegate: GlassShadow {
                required property var modelData
                anchors.fill: parent
                anchors.margins: -extent
                color: modelData.color
                blurRadius: modelData.blurRadius
                offsetX: modelData.offsetX
                offsetY: modelData.offsetY
                radius: root.radius
            }
        }

        Loader {
            objectName: "glass-backdrop-blur"
            anchors.fill: parent
            active: root.blurActive
            sourceComponent: backdropBlur
        }

        Rectangle {
            objectName: "glass-surface"
            anchors.fill: parent
            radius: root.radius
            color: root.fillColor !== undefined ? root.fillColor
                                                : (root.blur ? root.recipeValues.fill : root.recipeValues.fillWithoutBlur)
            border.width: 1
            border.color: root.borderColor !== undefined ? root.borderColor : root.recipeValues.border
        }

        Item {
            id: contentArea
            anchors.fill: parent
            anchors.margins: root.padding
        }
    }

    Component {
        id: backdropBlur

        // The backdrop under the surface, grown by the kernel's reach so the edges blur with
        // what lies just outside them, copied at the kernel's reduced size, blurred there,
        // cut to the rounded surface and scaled back up.
        Item {
            id: blurLayer

            readonly property real downscale: root.recipeValues.blurDownscale
            // The part of the backdrop that is read, in backdrop coordinates, and where its
            // top-left corner lies relative to the surface.
            property rect captureRect: Qt.rect(0, 0, 0, 0)
            property point captureOrigin: Qt.point(0, 0)

            // The panel may move without any of its own properties changing (a list scrolls,
            // a page slides in), so the capture follows every frame of the window.
            function track() {
                const backdrop = root.effectiveBackdrop
                if (!backdrop)
                    return
                const reach = root.recipeValues.blurReach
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
                enabled: root.visible
                function onAfterAnimating() { blurLayer.track() }
            }

            Connections {
                target: root
                function onEffectiveBackdropChanged() { blurLayer.track() }
                function onRecipeValuesChanged() { blurLayer.track() }
            }

            ShaderEffectSource {
                id: capture
                visible: false
                sourceItem: root.effectiveBackdrop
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
                    deviation: root.recipeValues.blurDeviation
                    radius: root.recipeValues.blurRadius
                    samples: root.recipeValues.blurSamples
                }
            }

            Rectangle {
                id: roundedMask
                visible: false
                width: reduced.width
                height: reduced.height
                radius: root.radius / blurLayer.downscale
                antialiasing: true
            }
        }
    }
}
