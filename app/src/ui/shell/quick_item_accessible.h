#pragma once

#include <QList>

class QAccessibleInterface;

namespace vandrel {

// What assistive technology learns of a Qt Quick item goes through Qt's own accessible
// interface for it, with these corrections made here, once, for every item of every view:
//
// - State: Qt Quick 6.4 tells every item as enabled, so a screen reader (and the end-to-end
//   test reading the tree) heard a greyed-out "发送" as a button that sends. An item whose
//   `enabled` is false, its own or an ancestor's, is told as disabled.
// - Hidden views: an item that is not visible (its own `visible` or an ancestor's false) is left
//   out of the tree with everything inside it. Qt Quick lists it, told as invisible, so the views
//   the window keeps alive unseen (a conversation kept after the reader started another, the
//   panes of the other modes, a collapsed sidebar) stayed in every walk of the tree.
// - Exclusion: a view that covers part of the window (the room's information panel over the
//   conversation) leaves what lies beneath on the screen, but not for the keyboard or the
//   reader. An item with a true `accessibilityExcluded` property (declared in QML as
//   `property bool accessibilityExcluded`) is left out of the tree with everything inside it.
// - Children: a node's children are listed once and kept until the items below it change
//   (AccessibleChildList), so a reader's walk of the tree is linear in its nodes; Qt Quick lists
//   them all again at each ask of one child.
// - Focus: Qt tells every focus scope around the focused control as focused as well, so a screen
//   reader following the focus lands on a panel; only the window's active focus item is told
//   as focused.
//
// Installing twice does nothing. The program installs it before its first view; view tests that
// read the tree install it themselves.
void installQuickItemAccessibility();

// The children of `face` (an interface of this layer) as Qt's own interface lists them, one
// index at a time, less the hidden and excluded: what the kept lists must equal. Slow (the square
// of the children); for tests.
QList<QAccessibleInterface*> quickItemAccessibleChildrenByQt(QAccessibleInterface* face);

} // namespace vandrel
