#pragma once

#include "virtual_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QtDebug>

namespace vandrel::test {

// The program draws with Qt Quick's software scene graph where no GPU is usable and with
// OpenGL elsewhere, so every view test that looks at pixels runs under both: CTest starts
// such a case twice (vandrel_add_test's SCENE_GRAPHS), with VANDREL_TEST_SCENE_GRAPH set to
// "software" and to "opengl". The case calls prepare() from its initMain(), before the
// application object exists; OpenGL comes from Mesa's software driver on a private Xvfb.
class SceneGraphRun {
public:
    enum class Kind { software, openGl };

    static Kind requested()
    {
        return qEnvironmentVariable("VANDREL_TEST_SCENE_GRAPH") == QLatin1String("opengl") ? Kind::openGl
                                                                                           : Kind::software;
    }

    static void prepare()
    {
        if (requested() == Kind::software) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return;
        }
        // Ends after the application object, whose display connection must close first.
        static VirtualDisplay display;
        // Runs while the application object is being destroyed, with the display still open.
        qAddPostRoutine(&VirtualDisplay::keepGraphicsDriverLoaded);
    }

    // What `window` draws with: "software", "opengl" or "other".
    static QString drawnWith(const QQuickWindow& window)
    {
        const QSGRendererInterface* renderer = window.rendererInterface();
        const QSGRendererInterface::GraphicsApi api =
            renderer ? renderer->graphicsApi() : QSGRendererInterface::Unknown;
        if (api == QSGRendererInterface::Software)
            return QStringLiteral("software");
        if (api == QSGRendererInterface::OpenGL)
            return QStringLiteral("opengl");
        return QStringLiteral("other");
    }

    // Whether `window` draws with the scene graph this run asked for.
    static bool drawsAsRequested(const QQuickWindow& window)
    {
        return drawnWith(window)
               == (requested() == Kind::openGl ? QStringLiteral("opengl") : QStringLiteral("software"));
    }

    // Where a screenshot of `window` goes: "screens/<stem>-<scene graph>.png" beside the test
    // program, for `name` "<stem>.png". Empty, so the save fails, when the window does not
    // draw with the scene graph this run is for: the screenshot would claim what it is not.
    static QString screenshotPath(const QQuickWindow& window, const QString& name)
    {
        if (!drawsAsRequested(window)) {
            qWarning("the window draws with the %s scene graph, not the one this run asked for",
                     qPrintable(drawnWith(window)));
            return {};
        }
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        QDir().mkpath(dir);
        QString stem = name;
        if (stem.endsWith(QLatin1String(".png")))
            stem.chop(4);
        return dir + QLatin1Char('/') + stem + QLatin1Char('-') + drawnWith(window) + QStringLiteral(".png");
    }
};

} // namespace vandrel::test
