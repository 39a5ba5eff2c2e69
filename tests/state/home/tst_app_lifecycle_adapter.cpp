/*
 * Checks how two facts about the window, whether the application is active and whether the window
 * is visible, become a lifecycle state, and which changes get reported. One table-driven test
 * calls the static mapping directly. The other puts an adapter on a scripted source, changes both
 * facts in one step and collects the signals in order.
 */
#include "state/home/app_lifecycle_adapter.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;

namespace {

// The window activity as the test says it is.
class ScriptedLifecycleActivity final : public WindowActivitySource {
public:
    bool active = true;
    bool visible = true;

    bool applicationActive() const override { return active; }
    bool windowVisible() const override { return visible; }
    bool windowFocused() const override { return active && visible; }

    // Both flags are stored before the signal goes out, so a slot that reads the source back sees
    // the new pair and not half of it.
    void set(bool nowActive, bool nowVisible)
    {
        active = nowActive;
        visible = nowVisible;
        Q_EMIT changed();
    }
};

} // namespace

Q_DECLARE_METATYPE(vandrel::AppLifecycleState)

class TestAppLifecycleAdapter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statesFromTheWindow_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<AppLifecycleState>("state");

        QTest::newRow("shown and active") << true << true << AppLifecycleState::resumed;
        QTest::newRow("shown behind another application") << false << true << AppLifecycleState::inactive;
        QTest::newRow("minimised or not exposed") << true << false << AppLifecycleState::paused;
        QTest::newRow("hidden in the background") << false << false << AppLifecycleState::paused;
    }

    void statesFromTheWindow()
    {
        QFETCH(bool, active);
        QFETCH(bool, visible);
        QFETCH(AppLifecycleState, state);
        QCOMPARE(AppLifecycleAdapter::stateFor(active, visible), state);
    }

    void reportsOnlyRealChanges()
    {
        ScriptedLifecycleActivity activity;
        AppLifecycleAdapter adapter(&activity);
        QCOMPARE(adapter.state(), std::optional<AppLifecycleState>(AppLifecycleState::resumed));
        QList<AppLifecycleState> seen;
        connect(&adapter, &AppLifecycleAdapter::lifecycleStateChanged, this,
                [&seen](AppLifecycleState state) { seen.append(state); });

        // Five calls give three reports. The first repeats the resumed state the adapter starts
        // with, and (false, false) after (true, false) is paused again, so neither adds an entry.
        activity.set(true, true);
        activity.set(true, false);
        activity.set(false, false);
        activity.set(false, true);
        activity.set(true, true);
        QCOMPARE(seen, (QList<AppLifecycleState>{AppLifecycleState::paused, AppLifecycleState::inactive,
                                                 AppLifecycleState::resumed}));
    }
};

QTEST_MAIN(TestAppLifecycleAdapter)
#include "tst_app_lifecycle_adapter.moc"
