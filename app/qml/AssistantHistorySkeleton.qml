import QtQuick
import Vandrel

// What stands in for the messages while the history loads: three grey bars of 46, 84 and 68 %
// of the width under an 18 px gap, read out as "正在加载历史".
Item {
    id: skeleton

    objectName: "assistant-history-skeleton"
    implicitHeight: 18 + 3 * 18 + 2 * 16

    Accessible.role: Accessible.AlertMessage
    Accessible.name: "正在加载历史"

    Rectangle {
        y: 18
        width: skeleton.width * 0.46
        height: 18
        radius: 6
        color: "#FFEDEAE5"
    }

    Rectangle {
        y: 18 + 34
        width: skeleton.width * 0.84
        height: 18
        radius: 6
        color: "#FFEDEAE5"
    }

    Rectangle {
        y: 18 + 68
        width: skeleton.width * 0.68
        height: 18
        radius: 6
        color: "#FFEDEAE5"
    }
}
