import QtQuick
import QtQuick.Controls.Basic

// A submenu titled with a room's name: the parent menu's item draws the title.
Menu {
    property string roomTitle

    Menu {
        title: roomTitle

        MenuItem {
            text: "置顶"
        }
    }
}
