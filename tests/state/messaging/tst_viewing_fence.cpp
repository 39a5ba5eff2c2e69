// The viewing fence: which combinations of application, window, pane and displayed room count as
// looking at a room, when it notifies, and how a window activity source drives it.
#include "state/messaging/viewing_fence.h"
#include "state/messaging/window_activity.h"
#include "test_metatypes.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;

namespace {

// A window and application the test moves by hand.
class ScriptedWindowActivity final : public WindowActivitySource {
public:
    bool applicationActive() const override { return active; }
    bool windowVisible() const override { return visible; }
    bool windowFocused() const override { return focused; }

    // All three facts are stored before the one signal, so a listener that reads them back sees
    // the new combination and not a half-changed one.
    void set(bool appActive, bool windowVisible, bool windowFocused)
    {
        active = appActive;
        visible = windowVisible;
        focused = windowFocused;
        Q_EMIT changed();
    }

    // Everything starts as true, so a test that wants to begin from an unwatched window has to
    // call set first.
    bool active = true;
    bool visible = true;
    bool focused = true;
};

} // namespace

class TestViewingFence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewingNeedsEveryFact_data();
    void viewingNeedsEveryFact();
    void settersNotifyOnRealChangesOnly();
    void theWindowSourceDrivesTheFence_data();
    void theWindowSourceDrivesTheFence();
};

// The first two rows hold every fact. Each later row breaks one of them, so a fact left out of the
// decision makes its own row fail.
void TestViewingFence::viewingNeedsEveryFact_data()
{
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("imActive");
    QTest::addColumn<std::optional<QString>>("displayed");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("viewing");
    // The column holds an optional text, and row values must match the column type exactly.
    const std::optional<QString> r1 = QStringLiteral("r1");
    QTest::newRow("everything holds") << true << true << true << true << r1 << "r1" << true;
    QTest::newRow("padded room id is trimmed")
        << true << true << true << true << std::optional<QString>(QStringLiteral("  r1 ")) << "r1" << true;
    QTest::newRow("another room") << true << true << true << true << r1 << "r2" << false;
    QTest::newRow("empty room id") << true << true << true << true << r1 << "" << false;
    QTest::newRow("background") << false << true << true << true << r1 << "r1" << false;
    // The window is reported focused but not visible, as a source might do in between; the missing
    // visibility alone must decide.
    QTest::newRow("minimised keeps no focus") << true << true << false << true << r1 << "r1" << false;
    QTest::newRow("blurred") << true << false << true << true << r1 << "r1" << false;
    QTest::newRow("pane hidden") << true << true << true << false << r1 << "r1" << false;
    QTest::newRow("nothing displayed")
        << true << true << true << true << std::optional<QString>() << "r1" << false;
}

void TestViewingFence::viewingNeedsEveryFact()
{
    QFETCH(bool, resumed);
    QFETCH(bool, focused);
    QFETCH(bool, visible);
    QFETCH(bool, imActive);
    QFETCH(std::optional<QString>, displayed);
    QFETCH(QString, asked);
    QFETCH(bool, viewing);

    ViewingFence fence;
    fence.setAppResumed(resumed);
    fence.setWindowState(focused, visible);
    fence.setImActive(imActive);
    fence.setDisplayedRoom(displayed);
    QCOMPARE(fence.isViewingRoom(asked), viewing);
    // The state is a separate way to ask the same question, so both must give the same answer.
    QCOMPARE(fence.state().isViewingRoom(asked), viewing);
}

// The first four calls repeat what a new fence already holds: resumed, focused and visible, pane
// inactive, no room. A room id of blanks counts as no room, so none of them may notify.
void TestViewingFence::settersNotifyOnRealChangesOnly()
{
    ViewingFence fence;
    QSignalSpy spy(&fence, &ViewingFence::changed);
    fence.setAppResumed(true);
    fence.setWindowState(true, true);
    fence.setImActive(false);
    fence.setDisplayedRoom(QStringLiteral("   "));
    QCOMPARE(spy.count(), 0);

    // Not visible takes the focus with it.
    fence.setWindowState(true, false);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!fence.state().windowFocused);
    // The call before was stored as unfocused because the window was not visible, so this is the
    // same state again and the count stays at 1.
    fence.setWindowState(false, false);
    QCOMPARE(spy.count(), 1);

    fence.setDisplayedRoom(QStringLiteral("r1"));
    // Trimming comes before the comparison, so " r1 " equals the room already shown and only the
    // first of these two calls notifies.
    fence.setDisplayedRoom(QStringLiteral(" r1 "));
    QCOMPARE(spy.count(), 2);
    // Blanks clear the displayed room, which is a real change this time and brings the count to 3.
    fence.setDisplayedRoom(QStringLiteral("  "));
    QCOMPARE(spy.count(), 3);
    QVERIFY(!fence.state().displayedRoomId);
}

void TestViewingFence::theWindowSourceDrivesTheFence_data()
{
    QTest::addColumn<bool>("appActive");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("viewing");
    QTest::newRow("shown and focused") << true << true << true << true;
    QTest::newRow("focus went elsewhere") << true << true << false << false;
    // The source still claims focus here; the fence must not pass it on while the window is not
    // visible.
    QTest::newRow("minimised or not exposed") << true << false << true << false;
    QTest::newRow("application inactive") << false << true << true << false;
}

void TestViewingFence::theWindowSourceDrivesTheFence()
{
    QFETCH(bool, appActive);
    QFETCH(bool, visible);
    QFETCH(bool, focused);
    QFETCH(bool, viewing);

    ViewingFence fence;
    fence.setImActive(true);
    fence.setDisplayedRoom(QStringLiteral("r1"));
    ScriptedWindowActivity source;
    // A new fence counts as resumed, focused and visible, and with the pane active and r1
    // displayed it would be viewing. Making the source all false first means the check after the
    // binding passes only if the binding reads the source when it is built, without waiting for a
    // signal.
    source.set(false, false, false);
    // Declared after the source and the fence it points to, so it is destroyed before either of
    // them.
    ViewingFenceWindowBinding binding(&source, &fence);
    QVERIFY(!fence.isViewingRoom(QStringLiteral("r1")));
    source.set(appActive, visible, focused);
    QCOMPARE(fence.isViewingRoom(QStringLiteral("r1")), viewing);
    QCOMPARE(fence.state().appResumed, appActive);
    QCOMPARE(fence.state().windowVisible, visible);
    // Focus is stored as visible and focused together, so the row with focus but no visibility
    // expects false.
    QCOMPARE(fence.state().windowFocused, visible && focused);
}

QTEST_MAIN(TestViewingFence)
#include "tst_viewing_fence.moc"
