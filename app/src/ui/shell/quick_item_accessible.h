#pragma once

namespace vandrel {

// What assistive technology learns of a Qt Quick item goes through Qt's own accessible
// interface for it, with two corrections made here, once, for every item of every view:
//
// - State: Qt Quick 6.4 tells every item as enabled, so a screen reader (and the end-to-end
//   test reading the tree) heard a greyed-out "发送" as a button that sends. An item whose
//   `enabled` is false, its own or an ancestor's, is told as disabled.
// - Exclusion: a view that covers part of the window (the room's information panel over the
//   conversation) leaves what lies beneath on the screen, but not for the keyboard or the
//   reader. An item with a true `accessibilityExcluded` property (declared in QML as
//   `property bool accessibilityExcluded`) is left out of the tree with everything inside it.
// - Focus: Qt tells every focus scope around the focused control as focused as well, so a screen
//   reader following the focus lands on a panel; only the window's active focus item is told
//   as focused.
//
// Installing twice does nothing. The program installs it before its first view; view tests that
// read the tree install it themselves.
void installQuickItemAccessibility();

} // namespace vandrel
