#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace vandrel {

// The keyboard's Tab order is the order of the items in the tree, and a few of Qt Quick's habits
// put it out of reading order; the fixes live here.
//
// `placeLast` moves an item after its siblings, so Tab and the screen reader reach it after
// them: a GridView makes its footer before the cells above it. Painting follows the same
// order, so only an item that overlaps none of its siblings is moved this way.
//
// `installOn` makes list and grid views forget which of their rows had the keyboard once the
// focus has left them. A view is a focus scope: Tab into it went back to the control that had
// the focus last and on from there, passing over the rows before it.
class FocusChain : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void placeLast(QQuickItem* item) const;
    // Moves `item` just before `sibling` (of the same parent): a view adds the rows it makes
    // after the ones it has, also those it makes above them.
    Q_INVOKABLE void placeBefore(QQuickItem* item, QQuickItem* sibling) const;

    // Follows `window`'s focus for as long as the window lives; installing twice does nothing.
    static void installOn(QQuickWindow* window);
};

} // namespace vandrel
