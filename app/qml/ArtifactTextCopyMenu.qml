import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The copy menu of a selectable artifact text: a secondary click on its parent TextEdit offers
// "复制" for the selection (Ctrl+C copies without it).
Item {
    id: root

    readonly property TextEdit edit: root.parent as TextEdit

    ExclusiveTapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => {
            if (!root.edit || root.edit.selectedText.length === 0)
                return
            menu.x = eventPoint.position.x
            menu.y = eventPoint.position.y
            menu.open()
        }
    }

    ModalMenu {
        id: menu

        objectName: "artifact-text-copy-menu"

        MenuItem {
            text: "复制"
            onTriggered: {
                if (root.edit)
                    root.edit.copy()
            }
        }
    }
}
