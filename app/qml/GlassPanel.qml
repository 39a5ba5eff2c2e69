import QtQuick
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
    // Nothing is copied or blurred unless there is a blur to draw and something to read.
    readonly property bool blurActive: blur && recipeValues.blurSigma > 0 && effectiveBackdrop !== null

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
            // Each shadow with the panel's corners, since the delegate sees only its row.
            model: root.effectiveShadows.map(shadow => Object.assign({ radius: root.radius }, shadow))
            delegate: GlassShadow {
                required property var modelData
                anchors.fill: parent
                anchors.margins: -extent
                color: modelData.color
                blurRadius: modelData.blurRadius
                offsetX: modelData.offsetX
                offsetY: modelData.offsetY
                radius: modelData.radius
            }
        }

        // Drawn by the processor from a copy of the backdrop made once, so it looks the same
        // under either scene graph.
        GlassBackdropBlur {
            objectName: "glass-backdrop-blur"
            anchors.fill: parent
            visible: root.blurActive
            backdrop: root.blurActive ? root.effectiveBackdrop : null
            sigma: root.recipeValues.blurSigma
            radius: root.radius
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
}
