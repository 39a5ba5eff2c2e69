#pragma once

#include "ui/qml_types.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtDebug>

#include <memory>

namespace vandrel::test {

// A window with one QML scene of the library's module in it, shown at `size`.
class QmlScene {
public:
    explicit QmlScene(const QByteArray& qml, QSize size = QSize(400, 300))
    {
        registerQmlTypes();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        m_root.reset(qobject_cast<QQuickItem*>(component.beginCreate(m_engine.rootContext())));
        if (!m_root) {
            qWarning() << component.errors();
            return;
        }
        m_root->setParentItem(m_window.contentItem());
        component.completeCreate();
        m_window.resize(size);
        m_window.show();
    }

    QQmlEngine& engine() { return m_engine; }
    QQuickWindow& window() { return m_window; }
    QQuickItem* root() const { return m_root.get(); }
    template <typename T = QQuickItem> T* find(const char* name) const
    {
        return m_root ? m_root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    // Declared after the engine so it goes first: the scene must not outlive its engine.
    std::unique_ptr<QQuickItem> m_root;
};

// The value of a QML `expression` in the scope of `item`; a failing expression is printed.
inline QVariant evaluateQml(QObject* item, const QString& expression)
{
    QQmlExpression qml(qmlContext(item), item, expression);
    const QVariant value = qml.evaluate();
    if (qml.hasError())
        qWarning() << qml.error();
    return value;
}

// Whether some pixel of `item`, as the window shows it, is `colour` (within 2 per channel).
// Canvas items paint after the frame that shows them first, so views with line icons are
// waited on with this before they are looked at or saved.
inline bool sceneShowsColour(QQuickWindow& window, const QQuickItem* item, const QColor& colour)
{
    const QImage image = window.grabWindow();
    const QRect area =
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect() & image.rect();
    const auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2
               && qAbs(a.blue() - b.blue()) <= 2;
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour))
                return true;
        }
    }
    return false;
}

} // namespace vandrel::test
