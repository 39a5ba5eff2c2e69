import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The standard context menu of a read-only text that can be selected: a secondary click on its
// parent TextEdit offers "复制" (the selection; greyed without one) and "全选". Ctrl+C and
// Ctrl+A work without it once the text has the focus.
Item {
    id: root

    readonly property TextEdit edit: root.parent as TextEdit

    anchors.fill: parent

    ExclusiveTapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => {
            if (!root.edit)
                return
            menu.x = eventPoint.position.x
            menu.y = eventPoint.position.y
            menu.open()
        }
    }

    ModalMenu {
        id: menu

        objectName: "selectable-text-menu"

        MenuItem {
            objectName: "selectable-text-copy"
            text: "复制"
            enabled: root.edit !== null && root.edit.selectedText.length > 0
            onTriggered: root.edit.copy()
        }

        MenuItem {
            objectName: "selectable-text-select-all"
            text: "全选"
            onTriggered: {
                if (!root.edit)
                    return
                root.edit.forceActiveFocus(Qt.OtherFocusReason)
                root.edit.selectAll()
            }
        }
    }
}
