#pragma once

#include <QAccessible>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <vector>

class QAccessibleInterface;
class QQuickItem;

namespace vandrel {

// The nodes of the accessibility tree right under one item (or under a window's content item):
// the nearest items below it that have an accessible interface, reached through the items that
// have none, in the order Qt Quick lists them; less the hidden ones, which leave with all they
// hold: an item not visible (its own `visible` or an ancestor's false) or excluded (a true
// `accessibilityExcluded`).
//
// A screen reader reviewing a window asks every node for its children one index at a time, and
// Qt Quick lists all of a node's children afresh at each of those asks: a walk of a node with n
// children cost n² of Qt's listings of n items each, so an answer of a thousand bullets froze the
// window for minutes. The list is made once, in one pass over the items below, and kept until one
// of the items it looked at changes what it would hold: an item added, removed or moved under
// them, one shown or hidden, excluded or let back in, ignored or not. A walk is then linear in
// the nodes.
//
// Entries are kept by their interface's id, not by pointer: an interface Qt deleted with its item
// (an accessibility bridge still holding its id) is never handed out, and a list that finds one
// gone is made again.
class AccessibleChildList final : public QObject {
    Q_OBJECT

public:
    explicit AccessibleChildList(QQuickItem* root);

    int count();
    // The node at `index`, or none.
    QAccessibleInterface* at(int index);
    // The index of `child` among the nodes, or -1.
    int indexOf(const QAccessibleInterface* child);

public Q_SLOTS:
    // Something the list was made from changed: it is made again at the next ask.
    void invalidate();

private:
    void refresh();
    void collect(QQuickItem* under);
    void watchChildren(QQuickItem* item);
    void watchShown(QQuickItem* item);
    void watchProperty(QObject* object, int propertyIndex);

    QPointer<QQuickItem> m_root;
    bool m_stale = true;
    QList<QAccessible::Id> m_ids;
    // Compared, never followed: a key whose interface went is checked against its id.
    QHash<const QAccessibleInterface*, int> m_indexes;
    std::vector<QMetaObject::Connection> m_watches;
};

// Whether `item` leaves the tree with everything inside it: a true `accessibilityExcluded`.
bool itemExcludedFromAccessibility(const QQuickItem* item);

// Whether `item` is shown to assistive technology below `holder`: it is visible, and neither it
// nor an item between them (not `holder` itself) is excluded.
bool itemShownBelow(const QQuickItem* item, const QQuickItem* holder);

// The work behind the lists since the process started, for tests that check a walk of the tree
// stays linear in its nodes: the lists made, and the items looked at to make them.
struct AccessibleChildListWork {
    qint64 listsMade = 0;
    qint64 itemsLookedAt = 0;
};
AccessibleChildListWork accessibleChildListWork();

} // namespace vandrel
