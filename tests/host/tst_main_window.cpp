#include "../fakes/wait_bounds.h"
#include "host/app_delegate.h"
#include "host/main_window.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "scene_graph_run.h"

#include <QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vandrel;

namespace {

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// Runs the real host in this process, headless: the delegate and the main window as the
// program's entry creates them, with the application library's start in the window.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindow> m_window;

    QString framePath() const { return m_dir.filePath(QStringLiteral("config/window.ini")); }

    QStringList logFiles() const
    {
        return QDir(AppPaths::applicationSupport() + QStringLiteral("/logs"))
            .entryList({QStringLiteral("*.log")}, QDir::Files);
    }

    QString logText() const
    {
        QString text;
        for (const QString& name : logFiles()) {
            QFile file(AppPaths::applicationSupport() + QStringLiteral("/logs/") + name);
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { vandrel::test::SceneGraphRun::prepare(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        AppPaths::setRootOverride(m_dir.filePath(QStringLiteral("support")));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());

        // No tray item and no notification service: the machine's desktop is not the test's.
        m_delegate = std::make_unique<AppDelegate>(DesktopServices{});
        m_window = std::make_unique<MainWindow>(m_delegate.get(), WindowFrameStore(framePath()));
        m_window->setSceneGraphNote(QStringLiteral("software: no GPU render node under /dev/dri"));
        m_window->load();
        m_window->show();
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        // The library's channel calls still on their way (the badge, the reader's clear) are
        // answered through the event loop once the window's messenger is gone; the loop runs
        // them out here, as the program's own loop would, instead of dropping them at exit.
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        m_delegate.reset();
        AppPaths::setRootOverride({});
    }

    void init()
    {
        m_window->show();
        QTRY_VERIFY(m_window->isVisible());
    }

    void startsAtTheDefaultSize()
    {
        QCOMPARE(m_window->size(), QSize(1200, 760));
        QCOMPARE(m_window->minimumSize(), QSize(960, 640));
        QCOMPARE(m_window->title(), QStringLiteral("VandrelAI"));
        QCOMPARE(m_window->color(), QColor(252, 252, 252));
        // The window manager draws the frame and its buttons.
        QVERIFY(!(m_window->flags() & Qt::FramelessWindowHint));
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        // Centred on its screen. The offscreen platform's screen is 800 wide: it moves a wider
        // window that would start left of it right by its frame margins.
        const QRect screen = m_window->screen()->availableGeometry();
        const QMargins frame = m_window->frameMargins();
        QCOMPARE(m_window->geometry().center().y(), screen.center().y());
        QVERIFY(m_window->geometry().center().x() >= screen.center().x());
        QVERIFY(m_window->geometry().center().x() <= screen.center().x() + frame.left() + frame.right());
    }

    void rootViewRendersAndLogsItsStart()
    {
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window->contentItem(), QStringLiteral("home-page")), 20000);

        const QImage shot = m_window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(
            vandrel::test::SceneGraphRun::screenshotPath(*m_window, QStringLiteral("main-window.png"))));
        QCOMPARE(shot.pixelColor(600, 400), QColor(0xF6, 0xF4, 0xF1));
        // No window buttons of our own over the views: where a drawn close button sat, the
        // page shows.
        QCOMPARE(shot.pixelColor(24, 24), QColor(0xF6, 0xF4, 0xF1));

        QTRY_VERIFY_WITH_TIMEOUT(!logFiles().isEmpty(), 20000);
        QCoro::waitFor(Log::flush());
        const QString log = logText();
        const QString version =
            QStringLiteral("I [app] start version %1 build %2").arg(VANDREL_VERSION, VANDREL_BUILD_NUMBER);
        QVERIFY2(log.contains(version), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("I [app] media runtime available"))
                     || log.contains(QStringLiteral("I [app] media runtime unavailable")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("I [app] root view loaded")), qPrintable(log));
        // The host's choice of scene graph, with its reason, in one line.
        QCOMPARE(log.count(QStringLiteral("I [app] scene graph ")), 1);
        QVERIFY2(
            log.contains(QStringLiteral("I [app] scene graph software: no GPU render node under /dev/dri")),
            qPrintable(log));
    }

    void closingOnlyHides()
    {
        const QRect frame = m_window->geometry();
        m_window->close();
        QVERIFY(!m_window->isVisible());

        // The event loop, and with it the library, goes on.
        bool ticked = false;
        QTimer::singleShot(0, this, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(findItem(m_window->contentItem(), QStringLiteral("home-page")));
        // The frame is kept for the next start.
        QCOMPARE(WindowFrameStore(framePath()).load(), std::optional<QRect>(frame));

        // Reopening brings it back in front.
        QVERIFY(m_delegate->applicationShouldHandleReopen(false));
        QTRY_VERIFY(m_window->isVisible());
    }

    void reopenShowsAHiddenWindow()
    {
        m_window->hide();
        QVERIFY(m_delegate->applicationShouldHandleReopen(true));
        QTRY_VERIFY(m_window->isVisible());
        // Already visible: reopening changes nothing and still answers true.
        QVERIFY(m_delegate->applicationShouldHandleReopen(true));
        QVERIFY(m_window->isVisible());

        m_window->hide();
        m_delegate->showMainWindow();
        QTRY_VERIFY(m_window->isVisible());
    }

    void visibleFrameIsTheWindowsScreen()
    {
        QCOMPARE(m_delegate->mainWindowVisibleFrame(),
                 std::optional<QRect>(m_window->screen()->availableGeometry()));
    }

    void restoresTheSavedFrame_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("centred");
        QTest::newRow("restored 1000 x 700 kept") << QRect(40, 30, 1000, 700) << QSize(1000, 700) << false;
        QTest::newRow("800 x 600 becomes the default") << QRect(40, 30, 800, 600) << QSize(1200, 760) << true;
    }

    void restoresTheSavedFrame()
    {
        QFETCH(QRect, saved);
        QFETCH(QSize, size);
        QFETCH(bool, centred);

        const QString path = m_dir.filePath(QStringLiteral("restore/window.ini"));
        QFile::remove(path);
        WindowFrameStore(path).save(saved);
        // No delegate: its installs are skipped, the window still loads.
        MainWindow window(nullptr, WindowFrameStore(path));
        window.load();
        QCOMPARE(window.size(), size);
        if (centred)
            QCOMPARE(window.geometry().center(), window.screen()->availableGeometry().center());
        else
            QCOMPARE(window.position(), saved.topLeft());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
