/*
 * Drives a Qt Quick Controls StackView from C++ by calling its push and pop through the script
 * engine that belongs to the view. attach() fills m_view and m_viewConnections together and
 * detach() empties both, also when the view is destroyed. A page passes through
 * navigatorPageValue() and into the view's own method, and the answer is cast back to an item.
 * Depth and current item are read from the view at each call, so no copy of the stack is kept
 * here.
 */
#include "ui/shell/app_navigator.h"

#include "base/log/log.h"

#include <QJSEngine>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

namespace vandrel {

namespace {

const QString kNavigatorTag = QStringLiteral("ui.navigator");

// The page as the StackView takes it: a component or an item as their script wrappers, a
// URL as its text. The wrapper leaves the object's ownership as it is; a component that C++
// owns must not become the script engine's to collect.
QJSValue navigatorPageValue(QJSEngine* engine, const QVariant& page)
{
    // Null for a variant that holds no object, so URLs and text fall through to the checks below.
    // An object of another kind ends as undefined, which push() refuses.
    if (QObject* object = page.value<QObject*>()) {
        if (qobject_cast<QQmlComponent*>(object) || qobject_cast<QQuickItem*>(object))
            return engine->toScriptValue(object);
        return QJSValue(QJSValue::UndefinedValue);
    }
    // The exact type is compared because QVariant converts freely: an int 5 would otherwise pass
    // as the text "5".
    if (page.metaType() == QMetaType::fromType<QUrl>())
        return QJSValue(page.toUrl().toString());
    if (page.metaType() == QMetaType::fromType<QString>() && !page.toString().isEmpty())
        return QJSValue(page.toString());
    return QJSValue(QJSValue::UndefinedValue);
}

} // namespace

AppNavigator& AppNavigator::instance()
{
    // Allocated and not deleted, so no destructor runs among the other statics at exit.
    static AppNavigator* navigator = new AppNavigator();
    return *navigator;
}

AppNavigator* AppNavigator::create(QQmlEngine*, QJSEngine*)
{
    AppNavigator* navigator = &instance();
    // The QML engine deletes a singleton object it got from create() unless C++ ownership is set
    // explicitly.
    QJSEngine::setObjectOwnership(navigator, QJSEngine::CppOwnership);
    return navigator;
}

void AppNavigator::attach(QQuickItem* stackView)
{
    if (stackView == m_view)
        return;
    // Checked before detach(), so a wrong item leaves the earlier view attached. Null passes and
    // only detaches.
    if (stackView && !stackView->inherits("QQuickStackView")) {
        Log::w(kNavigatorTag, QStringLiteral("attach: not a StackView: ")
                                  + QString::fromLatin1(stackView->metaObject()->className()));
        return;
    }
    detach();
    if (!stackView)
        return;
    m_view = stackView;
    // The StackView's class is private to Qt; its notifications are reached by name.
    m_viewConnections << connect(stackView, SIGNAL(depthChanged()), this, SIGNAL(depthChanged()))
                      << connect(stackView, SIGNAL(currentItemChanged()), this, SIGNAL(currentItemChanged()))
                      << connect(stackView, &QObject::destroyed, this, &AppNavigator::detach);
    Q_EMIT attachedChanged();
    Q_EMIT depthChanged();
    Q_EMIT currentItemChanged();
}

void AppNavigator::detach()
{
    // Keyed on the connections, not the pointer: when the view is being destroyed the
    // pointer has already gone.
    if (m_viewConnections.isEmpty())
        return;
    // The `destroyed` connection has to go as well: left in place, an earlier view dying later
    // would detach its replacement.
    for (const QMetaObject::Connection& connection : std::as_const(m_viewConnections))
        disconnect(connection);
    m_viewConnections.clear();
    // Emptied before the signals go out, so a listener that reads back sees depth 0 and no current
    // item.
    m_view.clear();
    Q_EMIT attachedChanged();
    Q_EMIT depthChanged();
    Q_EMIT currentItemChanged();
}

QQuickItem* AppNavigator::push(const QVariant& page, const QVariantMap& properties)
{
    // The engine is also null for a view that no QML engine knows, which ends in the same warning.
    QJSEngine* engine = m_view ? qjsEngine(m_view) : nullptr;
    if (!engine) {
        Log::w(kNavigatorTag, QStringLiteral("push without a navigator"));
        return nullptr;
    }
    const QJSValue target = navigatorPageValue(engine, page);
    if (target.isUndefined()) {
        Log::w(kNavigatorTag, QStringLiteral("push: not a component, URL or item"));
        return nullptr;
    }
    QJSValue view = engine->toScriptValue(static_cast<QObject*>(m_view.data()));
    // The view is passed as the script's `this`. A script exception comes back as an error value,
    // not as a C++ exception.
    const QJSValue result = view.property(QStringLiteral("push"))
                                .callWithInstance(view, {target, engine->toScriptValue(properties)});
    if (result.isError()) {
        Log::w(kNavigatorTag, QStringLiteral("push failed: ") + result.toString());
        return nullptr;
    }
    return qobject_cast<QQuickItem*>(result.toQObject());
}

QQuickItem* AppNavigator::pop()
{
    QJSEngine* engine = m_view ? qjsEngine(m_view) : nullptr;
    if (!engine) {
        Log::w(kNavigatorTag, QStringLiteral("pop without a navigator"));
        return nullptr;
    }
    if (depth() <= 1)
        return nullptr;
    QJSValue view = engine->toScriptValue(static_cast<QObject*>(m_view.data()));
    const QJSValue result = view.property(QStringLiteral("pop")).callWithInstance(view);
    if (result.isError()) {
        Log::w(kNavigatorTag, QStringLiteral("pop failed: ") + result.toString());
        return nullptr;
    }
    return qobject_cast<QQuickItem*>(result.toQObject());
}

int AppNavigator::depth() const { return m_view ? m_view->property("depth").toInt() : 0; }

QQuickItem* AppNavigator::currentItem() const
{
    return m_view ? m_view->property("currentItem").value<QQuickItem*>() : nullptr;
}

} // namespace vandrel
