/*
 * Registers the Qt Quick types at once when accessibility is already active, and otherwise leaves
 * it to an observer that waits for activation. A process-wide flag lets the registration run once
 * at most.
 */
#include "app/quick_accessibility.h"

#include "base/log/log.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace vandrel {

namespace {

bool g_registered = false;

void registerQuickTypes()
{
    if (g_registered)
        return;
    // Set before the attempt, so a failed one is logged once and not repeated at the next
    // activation.
    g_registered = true;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Creating the object makes the engine resolve the import, which registers the types. Object,
    // component and engine then go in that order when the function ends.
    component.setData("import QtQuick\nQtObject {}\n", QUrl());
    const std::unique_ptr<QObject> object(component.create());
    if (!object)
        Log::w(QStringLiteral("app"), QStringLiteral("Qt Quick types not registered for accessibility"));
}

class QuickTypesOnActivation : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            registerQuickTypes();
    }
};

} // namespace

void prepareQuickAccessibility()
{
    if (QAccessible::isActive()) {
        registerQuickTypes();
        return;
    }
    // Lives as long as the process: Qt keeps the observer until it is removed.
    static QuickTypesOnActivation observer;
    QAccessible::installActivationObserver(&observer);
}

} // namespace vandrel
