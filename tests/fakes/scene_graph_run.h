#pragma once

#include "virtual_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QTest>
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

    // Waits until every visible item called `name` under `root` shows some mark on
    // `background` in what `window` draws. The line icons are canvases that paint after the
    // frame that first shows them: a screenshot taken at once would show their places empty.
    static bool waitForMarks(QQuickWindow& window, const QQuickItem* root, const QString& name,
                             const QColor& background)
    {
        // The rows of lists and repeaters are items of the tree but no QObject children.
        QList<QQuickItem*> found = root->findChildren<QQuickItem*>(name);
        QList<const QQuickItem*> pending{root};
        while (!pending.isEmpty()) {
            for (QQuickItem* child : pending.takeLast()->childItems()) {
                if (child->objectName() == name && !found.contains(child))
                    found << child;
                pending << child;
            }
        }
        QList<QQuickItem*> items;
        for (QQuickItem* item : std::as_const(found)) {
            if (item->isVisible() && item->width() > 0 && item->height() > 0)
                items << item;
        }
        if (items.isEmpty()) {
            qWarning("no visible item called %s", qPrintable(name));
            return false;
        }
        return vandrel::testing::waitFor([&window, &items, &background] {
            const QImage image = window.grabWindow();
            for (const QQuickItem* item : std::as_const(items)) {
                if (!showsMark(image, item->mapRectToScene(item->boundingRect()).toAlignedRect(), background))
                    return false;
            }
            return true;
        });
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

private:
    // Whether some pixel of `area` stands clearly apart from `background`.
    static bool showsMark(const QImage& image, const QRect& area, const QColor& background)
    {
        const QRect inside = area & image.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                        + qAbs(c.blue() - background.blue())
                    > 48)
                    return true;
            }
        }
        return false;
    }
};

} // namespace vandrel::test
