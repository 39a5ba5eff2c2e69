#include "host/app_delegate.h"
#include "host/main_window.h"
#include "host/window_decorations.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "test_wait.h"

#include <QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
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

// Something in the views that takes presses, as a button or a list would.
class ClaimingItem : public QQuickItem {
public:
    explicit ClaimingItem(QQuickItem* parent)
        : QQuickItem(parent)
    {
        setAcceptedMouseButtons(Qt::LeftButton);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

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

    void doubleClick(QPoint p) { QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, p); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        AppPaths::setRootOverride(m_dir.filePath(QStringLiteral("support")));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());

        m_delegate = std::make_unique<AppDelegate>();
        m_window = std::make_unique<MainWindow>(m_delegate.get(), WindowFrameStore(framePath()));
        m_window->load();
        m_window->show();
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_delegate.reset();
        AppPaths::setRootOverride({});
    }

    void init()
    {
        if (m_window->windowStates() & Qt::WindowMaximized)
            m_window->showNormal();
        m_window->show();
        QTRY_VERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
    }

    void startsAtTheDefaultSize()
    {
        QCOMPARE(m_window->size(), QSize(1200, 760));
        QCOMPARE(m_window->minimumSize(), QSize(960, 640));
        QCOMPARE(m_window->title(), QStringLiteral("VandrelAI"));
        QCOMPARE(m_window->color(), QColor(252, 252, 252));
        QVERIFY(m_window->flags() & Qt::FramelessWindowHint);
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        // Centred on its screen.
        const QRect screen = m_window->screen()->availableGeometry();
        QCOMPARE(m_window->geometry().center(), screen.center());
    }

    void titleBarButtonsAreLaidOut()
    {
        const auto& buttons = m_window->titleBarButtons();
        const qreal centres[] = {24, 44, 64};
        for (int i = 0; i < 3; ++i) {
            QTRY_COMPARE(buttons[i]->scale(), 0.75);
            QCOMPARE(buttons[i]->position() + QPointF(7, 8), QPointF(centres[i], 24));
        }
    }

    void rootViewRendersAndLogsItsStart()
    {
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window->contentItem(), QStringLiteral("home-page")), 20000);

        const QImage shot = m_window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(m_dir.filePath(QStringLiteral("main-window.png"))));
        QCOMPARE(shot.pixelColor(600, 400), QColor(0xF6, 0xF4, 0xF1));
        // The close button is drawn over the library's view, at its place.
        const QColor close = shot.pixelColor(24, 24);
        QVERIFY2(close.red() > 200 && close.green() < 140, qPrintable(close.name()));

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

    void closeButtonHidesAndReopenShows()
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(24, 24));
        QTRY_VERIFY(!m_window->isVisible());
        QVERIFY(m_delegate->applicationShouldHandleReopen(true));
        QTRY_VERIFY(m_window->isVisible());
        // Already visible: reopening changes nothing and still answers true.
        QVERIFY(m_delegate->applicationShouldHandleReopen(true));
        QVERIFY(m_window->isVisible());

        m_window->hide();
        m_delegate->showMainWindow();
        QTRY_VERIFY(m_window->isVisible());
    }

    void zoomButtonAndDoubleClicks_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("zooms");
        QTest::newRow("band") << QPoint(700, 20) << true;
        QTest::newRow("band left edge") << QPoint(360, 47) << true;
        QTest::newRow("left of the band") << QPoint(300, 20) << false;
        QTest::newRow("right margin") << QPoint(1150, 20) << false;
        QTest::newRow("below the band") << QPoint(700, 100) << false;
    }

    void zoomButtonAndDoubleClicks()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, zooms);
        QSignalSpy stateChanges(m_window.get(), &QWindow::windowStateChanged);
        doubleClick(point);
        if (zooms) {
            QTRY_VERIFY(m_window->windowStates() & Qt::WindowMaximized);
            // A second double click (the band has moved with the window) restores it.
            doubleClick(point);
            QTRY_VERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
        } else {
            // The double click is handled as it is delivered; running what it may have queued is
            // enough to see that the window state never changed.
            vandrel::testing::drainEvents();
            // (A late report of the previous row's restore may still arrive; it is not a zoom.)
            for (const QList<QVariant>& change : stateChanges)
                QVERIFY(!(change.at(0).value<Qt::WindowState>() & Qt::WindowMaximized));
            QVERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
        }
    }

    void zoomButtonToggles()
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(64, 24));
        QTRY_VERIFY(m_window->windowStates() & Qt::WindowMaximized);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(64, 24));
        QTRY_VERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
    }

    void dragFromTheBand_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<bool>("claimed");
        QTest::addColumn<bool>("moves");
        QTest::newRow("free band") << QPoint(200, 30) << false << true;
        QTest::newRow("below the band") << QPoint(200, 300) << false << false;
        QTest::newRow("something in the views takes it") << QPoint(500, 30) << true << false;
    }

    void dragFromTheBand()
    {
        QFETCH(QPoint, from);
        QFETCH(bool, claimed);
        QFETCH(bool, moves);

        std::unique_ptr<ClaimingItem> claimer;
        if (claimed) {
            claimer = std::make_unique<ClaimingItem>(m_window->contentItem());
            claimer->setPosition(QPointF(from.x() - 20, 0));
            claimer->setSize(QSizeF(100, 48));
        }
        QSignalSpy spy(m_window.get(), &MainWindow::systemMoveStarted);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        // A jitter below the drag distance is still a click.
        QTest::mouseMove(m_window.get(), from + QPoint(1, 0));
        QCOMPARE(spy.count(), 0);
        QTest::mouseMove(m_window.get(), from + QPoint(40, 10));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, from + QPoint(40, 10));
        QCOMPARE(spy.count(), moves ? 1 : 0);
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
