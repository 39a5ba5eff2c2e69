import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// One row of a bottom sheet: a glyph and its text, 56 px high.
AbstractButton {
    id: root

    property string glyph: "folder"
    property string label
    property bool centred: false

    implicitHeight: 56
    Accessible.role: Accessible.Button
    Accessible.name: root.label

    background: Rectangle {
        color: root.down ? Theme.hoverFill : "transparent"
    }

    contentItem: Item {
        ComposerGlyph {
            objectName: "composer-glyph"
            visible: !root.centred
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            kind: root.glyph
            color: Theme.textPrimary
        }

        Text {
            anchors.left: root.centred ? undefined : parent.left
            anchors.leftMargin: 56
            anchors.horizontalCenter: root.centred ? parent.horizontalCenter : undefined
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 16 * Theme.fontScale
        }
    }
}
