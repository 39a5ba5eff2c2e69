import QtQuick
import Vandrel

// A frosted-glass surface of one of the theme's recipes around its content.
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

    default property alias content: contentArea.data

    readonly property var recipeValues: Theme.glass(recipe)
    readonly property var effectiveShadows: shadows !== undefined ? shadows : [{
        color: Qt.rgba(recipeValues.shadowColor.r, recipeValues.shadowColor.g, recipeValues.shadowColor.b,
                       recipeValues.shadowOpacity),
        blurRadius: recipeValues.shadowBlurRadius,
        offsetX: recipeValues.shadowOffsetX,
        offsetY: recipeValues.shadowOffsetY
    }]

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
