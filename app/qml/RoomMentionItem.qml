import QtQuick
import Vandrel

// One row of the mention panel, 52 high: the avatar (an accent "@" for "所有人"), the name
// (grey when it cannot be chosen), the reach of "所有人" under it, and "Agent" after an agent.
Rectangle {
    id: item

    required property int index
    required property var modelData
    property bool highlighted: false

    readonly property bool choosable: item.modelData.enabled

    signal chosen(int index)

    objectName: item.modelData.key
    height: 52
    color: tap.pressed && item.choosable ? "#14000000"
                                          : (item.highlighted || (hover.hovered && item.choosable) ? "#0a000000"
                                                                                                  : "transparent")
    activeFocusOnTab: false
    Accessible.role: Accessible.Button
    Accessible.name: item.modelData.accessibleName
    Accessible.checkable: false
    Accessible.selected: item.highlighted
    Accessible.onPressAction: if (item.choosable) item.chosen(item.index)

    HoverHandler {
        id: hover

        cursorShape: item.choosable ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    ExclusiveTapHandler {
        id: tap

        enabled: item.choosable
        onTapped: item.chosen(item.index)
    }

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 24
        spacing: 10

        Item {
            width: 32
            height: 32

            Rectangle {
                visible: item.modelData.isAll
                anchors.fill: parent
                radius: 16
                color: "#c25e3f"

                Text {
                    anchors.centerIn: parent
                    text: "@"
                    textFormat: Text.PlainText
                    color: "#ffffff"
                    font.pixelSize: 16 * Theme.fontScale
                    font.weight: Font.Bold
                }
            }

            AgentAvatar {
                visible: item.modelData.agent
                anchors.fill: parent
                kind: "claude"
                avatarUrl: item.modelData.avatarUrl
            }

            RoomAvatar {
                visible: !item.modelData.isAll && !item.modelData.agent
                anchors.fill: parent
                title: item.modelData.display
                isGroup: false
                photoUrl: item.modelData.avatarUrl
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 42 - (agentTag.visible ? agentTag.width + 10 : 0)
            spacing: 2

            Text {
                width: parent.width
                text: item.modelData.display
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: item.choosable ? "#202020" : "#9a9a9a"
                font.pixelSize: 14 * Theme.fontScale
            }

            Text {
                visible: item.modelData.subtitle !== ""
                width: parent.width
                text: item.modelData.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "#9a9a9a"
                font.pixelSize: 12 * Theme.fontScale
            }
        }

        Rectangle {
            id: agentTag

            visible: item.modelData.agent
            anchors.verticalCenter: parent.verticalCenter
            width: agentText.implicitWidth + 10
            height: 18
            radius: 5
            color: "#1ac25e3f"

            Text {
                id: agentText

                anchors.centerIn: parent
                text: "Agent"
                textFormat: Text.PlainText
                color: "#c25e3f"
                font.pixelSize: 11 * Theme.fontScale
            }
        }
    }
}
