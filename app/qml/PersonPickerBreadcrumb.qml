import QtQuick
import Vandrel

// One crumb of PersonPickerBreadcrumbs: a chevron before every crumb but the first, then the
// name as a text button.
Item {
    id: crumb

    required property int index
    required property string modelData

    readonly property PersonPickerBreadcrumbs crumbs: ListView.view as PersonPickerBreadcrumbs
    readonly property bool last: crumb.crumbs !== null && crumb.index === crumb.crumbs.count - 1

    width: chevron.width + button.width
    height: 44

    PersonPickerIcon {
        id: chevron

        anchors.verticalCenter: parent.verticalCenter
        width: crumb.index > 0 ? 14 : 0
        height: 14
        visible: crumb.index > 0
        kind: "chevronRight"
        color: Theme.hintText
    }

    Rectangle {
        id: button

        objectName: "picker-department-breadcrumb:" + crumb.index
        anchors.left: chevron.right
        anchors.verticalCenter: parent.verticalCenter
        width: label.implicitWidth + 2 * Theme.spacingS
        height: 32
        radius: Theme.radiusS
        color: hover.hovered ? Theme.hoverFill : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.primary
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: "返回" + crumb.modelData
        Accessible.onPressAction: crumb.jump()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                crumb.jump()
                event.accepted = true
            }
        }

        HoverHandler {
            id: hover

            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: crumb.jump()
        }

        Text {
            id: label

            anchors.centerIn: parent
            text: crumb.modelData
            textFormat: Text.PlainText
            color: crumb.last ? Theme.textPrimary : Theme.primary
            font.pixelSize: 14 * Theme.fontScale
            font.weight: crumb.last ? Font.DemiBold : Font.Normal
        }
    }

    function jump() {
        if (crumb.crumbs && crumb.crumbs.pickerModel)
            crumb.crumbs.pickerModel.jumpToDepth(crumb.index)
    }
}
