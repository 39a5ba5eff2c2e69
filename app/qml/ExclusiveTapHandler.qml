import QtQuick

// The tap handler of every control: it takes the press outright. A handler that only watches
// the press (TapHandler's default policy) leaves it travelling on to whatever lies beneath,
// even under a modal popup, whose overlay stops items but not the handlers of items below: a
// menu's entry or a dialog's button then also tapped the row behind it. Dragging still takes
// over from it (a list's flick, a DragHandler). Only a handler that must leave the press to
// its text item (selection, the caret) watches instead, and says so with its gesturePolicy.
TapHandler {
    gesturePolicy: TapHandler.ReleaseWithinBounds
}
