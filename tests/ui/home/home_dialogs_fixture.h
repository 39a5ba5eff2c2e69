#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QString>

#include "scene_graph_run.h"

// Shared by the home page's dialog and page view tests.
namespace vandrel::testing {

// Where a view test leaves its screenshot of `window`: a "screens" folder next to the test
// program, the name saying which scene graph drew it.
inline QString dialogsScreenshotPath(const QQuickWindow& window, const QString& name)
{
    return vandrel::test::SceneGraphRun::screenshotPath(window, name);
}

inline QPoint dialogsCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace vandrel::testing
