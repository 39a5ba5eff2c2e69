/*
 * Keeps a flat, cached list of the accessible nodes below a root item and answers count, position
 * and reverse lookups from it. A query first calls refresh(), which does nothing while the list is
 * fresh; otherwise it drops the old watches, walks the items through collect() and connects what
 * shaped the result to invalidate(). A change therefore costs only a flag until the next query.
 * Ids and indexes are filled together, position for position, and the lookups rely on that.
 */
#include "ui/shell/accessible_child_list.h"

#include <QAccessibleInterface>
#include <QMetaProperty>
#include <QQuickItem>
#include <qqml.h>

namespace vandrel {

namespace {

AccessibleChildListWork g_childListWork;

const char kAccessibilityExcludedProperty[] = "accessibilityExcluded";

// The `accessibilityExcluded` property of `item`'s type, or -1.
int accessibilityExcludedIndex(const QQuickItem* item)
{
    return item->metaObject()->indexOfProperty(kAccessibilityExcludedProperty);
}

bool accessibilityExcludedBy(const QQuickItem* item, int propertyIndex)
{
    return propertyIndex >= 0 && item->metaObject()->property(propertyIndex).read(item).toBool();
}

// Qt Quick's `Accessible` attached type: how an item's `Accessible.ignored` is read. Qt lists the
// items an ignored item holds in its place, and an item ignored after its interface was made
// keeps that interface, so the attached flag, not the interface, says whether it is a node.
struct AccessibleAttachedType {
    QQmlAttachedPropertiesFunc attach = nullptr;
    int ignoredIndex = -1;
};

const AccessibleAttachedType& accessibleAttachedType()
{
    static AccessibleAttachedType type;
    // Looked up again on later calls until the type is found; without it no item counts as
    // ignored.
    if (!type.attach) {
        // Registered with Qt Quick's types, before any item is made.
        const QMetaObject* meta = QMetaType::fromName("QQuickAccessibleAttached*").metaObject();
        if (meta) {
            type.ignoredIndex = meta->indexOfProperty("ignored");
            type.attach = qmlAttachedPropertiesFunction(nullptr, meta);
        }
    }
    return type;
}

} // namespace

bool itemExcludedFromAccessibility(const QQuickItem* item)
{
    return accessibilityExcludedBy(item, accessibilityExcludedIndex(item));
}

bool itemShownBelow(const QQuickItem* item, const QQuickItem* holder)
{
    // isVisible() already takes in hidden ancestors, so the walk upwards has only exclusion to
    // check.
    if (!item->isVisible())
        return false;
    for (const QQuickItem* at = item; at && at != holder; at = at->parentItem()) {
        if (itemExcludedFromAccessibility(at))
            return false;
    }
    return true;
}

AccessibleChildListWork accessibleChildListWork() { return g_childListWork; }

AccessibleChildList::AccessibleChildList(QQuickItem* root)
    : m_root(root)
{
}

void AccessibleChildList::invalidate() { m_stale = true; }

int AccessibleChildList::count()
{
    refresh();
    return int(m_ids.size());
}

QAccessibleInterface* AccessibleChildList::at(int index)
{
    refresh();
    if (index < 0 || index >= m_ids.size())
        return nullptr;
    if (QAccessibleInterface* face = QAccessible::accessibleInterface(m_ids.at(index)))
        return face;
    // Its interface went without a change the list heard of.
    invalidate();
    refresh();
    // The rebuilt list may be shorter: with three nodes and index 2, losing one leaves a size of
    // 2, and the answer is null.
    return index < m_ids.size() ? QAccessible::accessibleInterface(m_ids.at(index)) : nullptr;
}

int AccessibleChildList::indexOf(const QAccessibleInterface* child)
{
    if (!child)
        return -1;
    refresh();
    // The pointer is only a key, and a new interface can sit at a deleted one's address, so the id
    // must confirm the match. One rebuild is tried before giving up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto found = m_indexes.constFind(child);
        if (found == m_indexes.cend())
            return -1;
        if (QAccessible::accessibleInterface(m_ids.at(*found)) == child)
            return *found;
        // A new interface where a gone one stood.
        invalidate();
        refresh();
    }
    return -1;
}

void AccessibleChildList::refresh()
{
    if (!m_stale)
        return;
    // Cleared before the walk, so a change signalled while collecting marks the list stale again.
    m_stale = false;
    ++g_childListWork.listsMade;
    for (const QMetaObject::Connection& watch : m_watches)
        disconnect(watch);
    m_watches.clear();
    m_ids.clear();
    m_indexes.clear();
    QQuickItem* root = m_root;
    if (!root)
        return;
    const int excluded = accessibilityExcludedIndex(root);
    // Watched even when the root is excluded and the list stays empty, or letting it back in would
    // go unnoticed.
    watchProperty(root, excluded);
    watchChildren(root);
    if (!accessibilityExcludedBy(root, excluded))
        collect(root);
}

void AccessibleChildList::collect(QQuickItem* under)
{
    const AccessibleAttachedType& attached = accessibleAttachedType();
    const QList<QQuickItem*> children = under->childItems();
    for (QQuickItem* child : children) {
        ++g_childListWork.itemsLookedAt;
        const int excluded = accessibilityExcludedIndex(child);
        // The watches come before the skip below, because a hidden or excluded item must still
        // report when it returns.
        watchShown(child);
        watchProperty(child, excluded);
        if (!child->isVisible() || accessibilityExcludedBy(child, excluded))
            continue;
        // The false asks for an existing attached object without creating one; an item that has
        // none is not ignored.
        QObject* accessible =
            attached.attach ? qmlAttachedPropertiesObject(child, attached.attach, false) : nullptr;
        bool ignored = false;
        if (accessible && attached.ignoredIndex >= 0) {
            watchProperty(accessible, attached.ignoredIndex);
            ignored = accessible->metaObject()->property(attached.ignoredIndex).read(accessible).toBool();
        }
        QAccessibleInterface* face = ignored ? nullptr : QAccessible::queryAccessibleInterface(child);
        if (face) {
            // The size before the append is the new node's position, so the first node gets 0.
            m_indexes.insert(face, int(m_ids.size()));
            m_ids.append(QAccessible::uniqueId(face));
        } else {
            // An item without a node is passed through and its children join this list; below a
            // node the walk stops.
            watchChildren(child);
            collect(child);
        }
    }
}

void AccessibleChildList::watchChildren(QQuickItem* item)
{
    m_watches.push_back(connect(item, &QQuickItem::childrenChanged, this, &AccessibleChildList::invalidate));
}

void AccessibleChildList::watchShown(QQuickItem* item)
{
    m_watches.push_back(connect(item, &QQuickItem::visibleChanged, this, &AccessibleChildList::invalidate));
}

void AccessibleChildList::watchProperty(QObject* object, int propertyIndex)
{
    if (propertyIndex < 0)
        return;
    const QMetaMethod notify = object->metaObject()->property(propertyIndex).notifySignal();
    if (!notify.isValid())
        return;
    // Connected by QMetaMethod because the property is known only by its index at run time;
    // invalidate() has to remain a slot for this lookup to find it.
    static const QMetaMethod invalidateSlot =
        staticMetaObject.method(staticMetaObject.indexOfSlot("invalidate()"));
    m_watches.push_back(connect(object, notify, this, invalidateSlot));
}

} // namespace vandrel
