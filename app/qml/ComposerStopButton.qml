import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The stop button of speech input: a 30 px light circle holding an 11 px dark square.
AbstractButton {
    id: root

    implicitWidth: Theme.hitTarget
    implicitHeight: Theme.hitTarget
    focusPolicy: Qt.TabFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: "停止录音并转写"

    ToolTip.visible: root.hovered
    ToolTip.delay: 600
    ToolTip.text: "停止录音并转写"

    background: Item {}

    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 30
            height: 30
            radius: 15
            color: Theme.hoverFill
            border.width: root.visualFocus ? 2 : 0
            border.color: Theme.primaryDeep

            Rectangle {
                anchors.centerIn: parent
                width: 11
                height: 11
                radius: 3
                color: Theme.textPrimary
            }
        }
    }
}
