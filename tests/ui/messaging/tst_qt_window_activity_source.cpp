// The desktop window activity source on a real (offscreen) Qt window: shown, hidden and
// minimised windows, and the change notices the viewing fence binding relies on.
#include "state/messaging/viewing_fence.h"
#include "test_wait.h"
#include "ui/messaging/qt_window_activity_source.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace vandrel;
using namespace vandrel::testing;

class TestQtWindowActivitySource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheWindow();
};

void TestQtWindowActivitySource::followsTheWindow()
{
    QWindow window;
    window.resize(320, 200);
    QtWindowActivitySource source(&window);
    QSignalSpy spy(&source, &WindowActivitySource::changed);
    // A window never shown is not exposed, so not visible.
    QVERIFY(!source.windowVisible());

    ViewingFence fence;
    fence.setImActive(true);
    fence.setDisplayedRoom(QStringLiteral("r1"));
    ViewingFenceWindowBinding binding(&source, &fence);
    QVERIFY(!fence.isViewingRoom(QStringLiteral("r1")));

    window.show();
    window.requestActivate();
    QVERIFY(waitFor([&source] { return source.windowVisible(); }));
    QVERIFY(spy.count() > 0);
    QCOMPARE(fence.state().windowVisible, true);

    const int before = int(spy.count());
    window.hide();
    QVERIFY(waitFor([&source, &spy, before] { return !source.windowVisible() && spy.count() > before; }));
    QVERIFY(!fence.state().windowVisible);
    QVERIFY(!fence.state().windowFocused);
    QVERIFY(!fence.isViewingRoom(QStringLiteral("r1")));
}

QTEST_MAIN(TestQtWindowActivitySource)
#include "tst_qt_window_activity_source.moc"
