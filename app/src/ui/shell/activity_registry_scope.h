#pragma once

#include "base/activity/activity_registry.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class ActivityRegistryScopeAttached;

// Puts the process's activity registry within reach of everything below it: a view that
// opens a lease (a transfer, a draft) asks the nearest scope for the registry instead of
// reaching for the process-wide one, so the root view decides which registry its screens
// report to. C++ asks with of(item); QML reads the attached `ActivityRegistryScope.registry`.
class ActivityRegistryScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(ActivityRegistryScopeAttached)
    Q_PROPERTY(vandrel::ActivityRegistry* registry READ registry CONSTANT)

public:
    explicit ActivityRegistryScope(QQuickItem* parent = nullptr);

    // The process-wide registry; every scope holds that one.
    ActivityRegistry* registry() const { return &ActivityRegistry::instance(); }

    // The registry of the nearest scope around `item` (the item itself counts); none when
    // the item lies outside every scope.
    static ActivityRegistry* of(const QQuickItem* item);

    static ActivityRegistryScopeAttached* qmlAttachedProperties(QObject* object);
};

// What `ActivityRegistryScope.registry` reads in QML: the registry of the scope around the
// item it is attached to. It follows the item when the item itself moves to another parent.
class ActivityRegistryScopeAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(vandrel::ActivityRegistry* registry READ registry NOTIFY registryChanged)

public:
    explicit ActivityRegistryScopeAttached(QObject* attachee);

    ActivityRegistry* registry() const;

Q_SIGNALS:
    void registryChanged();

private:
    QPointer<QQuickItem> m_item;
};

} // namespace vandrel
