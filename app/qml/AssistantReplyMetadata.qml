import QtQuick
import Vandrel

// The panel over a demo reply: "演示数据 · 非真实经营数据" and, when the reply names any, the
// sources of its data.
Rectangle {
    id: panel

    property string sources
    property string accessibleLabel

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 20
    radius: 11
    color: "#FFEDEAE5"

    Accessible.role: Accessible.StaticText
    Accessible.name: panel.accessibleLabel

    Column {
        id: column

        x: 12
        y: 10
        width: panel.width - 24
        spacing: 3

        Text {
            objectName: "assistant-demo-line"
            text: "演示数据 · 非真实经营数据"
            textFormat: Text.PlainText
            color: "#FF383838"
            font.pixelSize: 13 * Theme.fontScale
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }

        Text {
            objectName: "assistant-demo-sources"
            visible: panel.sources.length > 0
            width: column.width
            text: "数据来源：" + panel.sources
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
}
