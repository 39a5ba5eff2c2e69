import QtQuick
import Vandrel

// A small grey heading above a part of the picker's lists ("最近联系人", "部门", "人员（全企业）").
Item {
    id: section

    property string text

    implicitHeight: 32
    Accessible.role: Accessible.Heading
    Accessible.name: section.text

    Text {
        x: Theme.spacingL
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingXs
        text: section.text
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12 * Theme.fontScale
        font.weight: Font.DemiBold
    }
}
