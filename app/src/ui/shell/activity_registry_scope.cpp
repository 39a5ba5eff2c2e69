/*
 * Finds the activity registry by walking up the parent items to the first scope, for C++ callers
 * and the QML attached object alike.
 */
#include "ui/shell/activity_registry_scope.h"

namespace vandrel {

ActivityRegistryScope::ActivityRegistryScope(QQuickItem* parent)
    : QQuickItem(parent)
{
}

ActivityRegistry* ActivityRegistryScope::of(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (const auto* scope = qobject_cast<const ActivityRegistryScope*>(at))
            return scope->registry();
    }
    return nullptr;
}

ActivityRegistryScopeAttached* ActivityRegistryScope::qmlAttachedProperties(QObject* object)
{
    // Parented to the object it is attached to, and so deleted with it.
    return new ActivityRegistryScopeAttached(object);
}

ActivityRegistryScopeAttached::ActivityRegistryScopeAttached(QObject* attachee)
    : QObject(attachee)
    , m_item(qobject_cast<QQuickItem*>(attachee))
{
    // An attachee that is not an item has no parent item to watch, and its registry reads as null.
    if (m_item)
        connect(m_item, &QQuickItem::parentChanged, this, &ActivityRegistryScopeAttached::registryChanged);
}

ActivityRegistry* ActivityRegistryScopeAttached::registry() const
{
    return ActivityRegistryScope::of(m_item);
}

} // namespace vandrel
