#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QString>

// Shared by the home page's dialog and page view tests.
namespace vandrel::testing {

// Where a view test leaves its screenshot: a "screens" folder next to the test program.
inline QString dialogsScreenshotPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

inline QPoint dialogsCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace vandrel::testing
