import QtQuick
import Vandrel

// The analysis catalogue's grid: at most 3 columns of cards 92 px high.
AssistantPromptCardGrid {
    maxColumns: 3
    cardHeight: 92
}
