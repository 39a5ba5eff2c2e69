#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace vandrel {

// The way to the root navigator from anywhere in the process: C++ reaches it through
// instance(), QML through the `AppNavigator` singleton, and both get the same object. The
// root view hands its StackView over with attach(); every screen above the home page is
// pushed through here, so nothing has to find the stack in the view tree.
//
// A screen is given as a component, a QML file's URL (a QUrl or its text) or an item. While
// no stack is attached nothing can be shown: push and pop answer none and log why.
class AppNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QQuickItem* currentItem READ currentItem NOTIFY currentItemChanged)
    Q_PROPERTY(bool attached READ isAttached NOTIFY attachedChanged)

public:
    // The navigator of the process, created on first use and kept until the process ends.
    static AppNavigator& instance();
    // Every engine's singleton is that same navigator; no engine owns it.
    static AppNavigator* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Makes `stackView` (a QtQuick.Controls StackView) the root navigator, replacing an
    // earlier one. The navigator lets go of it by itself when the view is destroyed.
    Q_INVOKABLE void attach(QQuickItem* stackView);
    bool isAttached() const { return !m_view.isNull(); }

    // Shows `page` above the current screen, with `properties` set on the new item; answers
    // the item shown, or none when it could not be built.
    Q_INVOKABLE QQuickItem* push(const QVariant& page, const QVariantMap& properties = {});
    // Takes the top screen away and answers it (a screen the stack built itself is
    // destroyed once its exit transition ends). The home page at the bottom always stays:
    // at depth 1 this does nothing and answers none.
    Q_INVOKABLE QQuickItem* pop();

    // The number of screens on the stack, the home page included; 0 while none is attached.
    int depth() const;
    QQuickItem* currentItem() const;

Q_SIGNALS:
    void depthChanged();
    void currentItemChanged();
    void attachedChanged();

private:
    AppNavigator() = default;
    void detach();

    QPointer<QQuickItem> m_view;
    QList<QMetaObject::Connection> m_viewConnections;
};

} // namespace vandrel
