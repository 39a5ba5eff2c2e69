import QtQuick
import Vandrel

// What a suggestion card takes from the grid it is put in: the cards' size, the grid's enabled
// state and where a selection goes. The number of columns follows the width
// (AssistantLayout.gridColumns); with a card height of 0 each card is as high as its content.
Flow {
    id: flow

    property bool widePrimary: false
    // 0: no cap.
    property int maxColumns: 0
    property real cardHeight: 0
    readonly property int columns: AssistantLayout.gridColumns(flow.width, flow.maxColumns, flow.widePrimary)
    readonly property real cardWidth: AssistantLayout.cardWidth(flow.width, flow.columns)

    signal selected(var prompt)

    spacing: 12
}
