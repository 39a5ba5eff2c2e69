// The shell's sidebar: the width resolved for each layout, the stored width loaded once (and
// ignored once the user changed it), keyboard steps saved once 320 ms after the last press
// (and at once when the shell goes or a drag begins), drags within the limits and saved when
// they end, Escape and focus loss undoing a drag, the double-click reset, and the collapse,
// kept across starts.
#include "desktop_shell_test_support.h"
#include "records/desktop/desktop_preference_files.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;

namespace {

// Checks the sidebar's width and collapse on DesktopShellState directly, without a window.
// ShellKit supplies the inputs, a clock that moves when a test advances it, and a width store that
// writes files. Tests about what is on disk use that store and compare the file with the encoded
// bytes; the others put a HeldWidthStore into the inputs, which records saves and lets a load wait
// until answer(). settle() is called where loads and saves under way must have come through before
// the next check. A kit made with two false flags has no running shell until startShell(), which
// leaves time to place a file or store first.
QByteArray storedWidth(double width) { return encodeDesktopSidebarWidthFile(width); }

// Also used for the collapse file. The QFile closes at the end of the scope, so the bytes are in
// the file before the shell that reads them is started.
void writeWidthFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A width store whose load answers only when the test says.
class HeldWidthStore final : public DesktopSidebarWidthPersistence {
public:
    QCoro::Task<std::optional<double>> load() override { return held(this); }
    // The width is recorded during the call itself and the returned task is already finished, so a
    // test can look at saves right after the step that caused it.
    QCoro::Task<> save(double width) override
    {
        saves.append(width);
        return done();
    }
    // Counted apart from the saves, because a reset removes the stored width and does not store
    // the default.
    QCoro::Task<> clear() override
    {
        ++clears;
        return done();
    }
    // Waits on the same gate as the width, so a single answer() lets both loads finish.
    QCoro::Task<std::optional<bool>> loadCollapsed() override { return heldCollapse(this); }
    QCoro::Task<> saveCollapsed(bool collapsed) override
    {
        collapseSaves.append(collapsed);
        return done();
    }
    // The value and the flag are set before the gate opens, since a waiting load may resume at
    // once and read them. Called before the store is given to the shell, it makes the loads answer
    // without waiting. An empty width means that nothing is stored.
    void answer(std::optional<double> width)
    {
        value = width;
        answered = true;
        gate.open();
    }

    QList<double> saves;
    QList<bool> collapseSaves;
    std::optional<bool> collapsed; // what the collapse load answers
    int clears = 0;
    std::optional<double> value;
    // Stays true after the first answer, so a later load returns the value directly.
    bool answered = false;
    SerialChainGate gate;

private:
    static QCoro::Task<std::optional<double>> held(HeldWidthStore* store)
    {
        // Awaiting a signal sees only an emission that comes after the wait began. Without the
        // flag, a load started after answer() would never end.
        if (!store->answered)
            co_await qCoro(&store->gate, &SerialChainGate::opened);
        co_return store->value;
    }
    static QCoro::Task<std::optional<bool>> heldCollapse(HeldWidthStore* store)
    {
        if (!store->answered)
            co_await qCoro(&store->gate, &SerialChainGate::opened);
        co_return store->collapsed;
    }
    static QCoro::Task<> done() { co_return; }
};

} // namespace

class TestDesktopShellSidebar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolvedForTheWindow();
    void theStoredWidthIsLoaded();
    void aLateLoadLosesToTheUser();
    void keyboardStepsSaveOnceAfterTheLastPress();
    void aPendingKeyboardWidthIsSavedWhenTheShellGoes();
    void homeAndEnd();
    void dragStaysWithinTheLimitsAndSavesAtTheEnd();
    void aDragBackToItsStartIsNoChange();
    void aDragAfterAKeyPressSavesTheKeyboardWidthFirst();
    void escapeAndFocusLossUndoADrag();
    void doubleClickResets();
    void collapseAndExpand();
    void collapseUnderReducedMotion();
    void anotherStoreLoadsAgain();
    void theCollapseIsKeptAcrossStarts_data();
    void theCollapseIsKeptAcrossStarts();
    void aLateCollapseLoadLosesToTheUser();
    void anotherAccountStartsExpanded();
};

void TestDesktopShellSidebar::resolvedForTheWindow()
{
    ShellKit kit(1200);
    DesktopShellState& state = *kit.state;
    // No width is stored, so this is the default for a window of 1200; the maximum of 600 is half
    // the window.
    QCOMPARE(state.sidebarWidth(), 264.0);
    QCOMPARE(state.sidebarMinWidth(), 224.0);
    QCOMPARE(state.sidebarMaxWidth(), 600.0);
    QVERIFY(state.sidebarResizable());
    QVERIFY(state.handleVisible());
    QCOMPARE(state.sidebarWidthText(), QStringLiteral("264 logical px"));
    QCOMPARE(state.sidebarWiderText(), QStringLiteral("274 logical px"));
    QCOMPARE(state.sidebarNarrowerText(), QStringLiteral("254 logical px"));
    state.setAvailableWidth(960);
    QCOMPARE(state.sidebarWidth(), 224.0);
    QCOMPARE(state.sidebarMaxWidth(), 480.0);
    // Ten less would be 214, so the text stops at the minimum of 224, as the step would.
    QCOMPARE(state.sidebarNarrowerText(), QStringLiteral("224 logical px"));
    state.setAvailableWidth(100);
    // Half of 100 lies below the usual minimum of 224. The sidebar takes the 50, and with no range
    // left to choose from, the handle goes.
    QCOMPARE(state.sidebarWidth(), 50.0);
    QVERIFY(!state.sidebarResizable());
    QVERIFY(!state.handleVisible());
}

void TestDesktopShellSidebar::theStoredWidthIsLoaded()
{
    ShellKit kit(1200, false, false);
    // Written before the shell starts, because the width is loaded on its start.
    writeWidthFile(kit.widthStore->filePath(), storedWidth(300));
    kit.startShell();
    QVERIFY(waitFor([&kit] { return kit.state->widthLoaded(); }));
    QCOMPARE(kit.state->sidebarWidth(), 300.0);
    QCOMPARE(kit.state->preferredWidth(), std::optional<double>(300));
    // A stored width above the window's limit stays the preference; the layout clamps it.
    kit.state->setAvailableWidth(960);
    // The limit at 960 is 480, so 300 still fits. Without a stored width the sidebar would be 224
    // here.
    QCOMPARE(kit.state->sidebarWidth(), 300.0);
    kit.state->setAvailableWidth(700);
    // The limit at 700 is 299, one below the stored 300, so the clamp shows by a single pixel.
    QCOMPARE(kit.state->sidebarWidth(), 299.0);
}

void TestDesktopShellSidebar::aLateLoadLosesToTheUser()
{
    ShellKit kit(1200, false, false);
    auto held = std::make_shared<HeldWidthStore>();
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    kit.startShell();
    // The press comes while the load is still waiting: 264 + 10 = 274.
    kit.state->adjustSidebarWidth(10);
    QCOMPARE(kit.state->sidebarWidth(), 274.0);
    held->answer(400);
    kit.settle();
    // The late 400 is dropped, yet the load counts as done.
    QVERIFY(kit.state->widthLoaded());
    QCOMPARE(kit.state->sidebarWidth(), 274.0);
}

void TestDesktopShellSidebar::keyboardStepsSaveOnceAfterTheLastPress()
{
    ShellKit kit(1200);
    auto held = std::make_shared<HeldWidthStore>();
    held->answer(std::nullopt);
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    kit.settle();
    DesktopShellState& state = *kit.state;
    const int revision = state.sidebarLayoutRevision();
    // Each press restarts the wait of 320 ms. The presses fall at 0, 100, 200, 300 and 400 ms, so
    // a wait counted from the first one would already have saved inside this loop.
    for (int press = 0; press < 5; ++press) {
        state.adjustSidebarWidth(10);
        kit.assistant.clock.advance(100ms);
    }
    QCOMPARE(state.sidebarWidth(), 314.0);
    // One layout revision for the whole run of presses.
    QCOMPARE(state.sidebarLayoutRevision(), revision + 1);
    QVERIFY(held->saves.isEmpty());
    // The loop left the clock 100 ms after the last press, so this makes 319 ms, and the next
    // single millisecond completes the 320.
    kit.assistant.clock.advance(219ms);
    QVERIFY(held->saves.isEmpty());
    kit.assistant.clock.advance(1ms);
    QCOMPARE(held->saves, QList<double>{314});
    kit.assistant.clock.advance(1s);
    QCOMPARE(held->saves.size(), 1);
    // Shift steps 40 and stops at the maximum.
    state.setAvailableWidth(700);
    QCOMPARE(state.sidebarMaxWidth(), 299.0);
    // The preference is 314 but the window shows 299, so a wider step has nowhere to go.
    state.adjustSidebarWidth(40);
    QCOMPARE(state.sidebarWidth(), 299.0);
    state.adjustSidebarWidth(-40);
    // The step counts from the width on screen, 299 - 40 = 259, and not from the 314 that was
    // saved before.
    QCOMPARE(state.sidebarWidth(), 259.0);
    state.adjustSidebarWidth(40);
    state.adjustSidebarWidth(40);
    QCOMPARE(state.sidebarWidth(), 299.0);
    kit.assistant.clock.advance(320ms);
    // Four presses without a pause make one more save, with the last width.
    QCOMPARE(held->saves, (QList<double>{314, 299}));
}

void TestDesktopShellSidebar::aPendingKeyboardWidthIsSavedWhenTheShellGoes()
{
    ShellKit kit(1200);
    kit.state->adjustSidebarWidth(10);
    kit.state->adjustSidebarWidth(10);
    kit.assistant.clock.advance(100ms);
    QVERIFY(kit.state->keyboardWidthPending());
    // Destroying the shell 100 ms into the wait must write the width without any further move of
    // the clock: 264 + 20 = 284.
    kit.state.reset();
    QVERIFY(kit.waitForWidthFile(storedWidth(284)));
}

void TestDesktopShellSidebar::homeAndEnd()
{
    ShellKit kit(1200);
    kit.state->setSidebarWidthToBoundary(true);
    QCOMPARE(kit.state->sidebarWidth(), 600.0);
    kit.state->setSidebarWidthToBoundary(false);
    QCOMPARE(kit.state->sidebarWidth(), 224.0);
    // Both jumps go through the delayed save of the keyboard steps, so the clock has to move
    // before the file holds the last of them, 224.
    kit.assistant.clock.advance(320ms);
    QVERIFY(kit.waitForWidthFile(storedWidth(224)));
}

void TestDesktopShellSidebar::dragStaysWithinTheLimitsAndSavesAtTheEnd()
{
    ShellKit kit(1200);
    DesktopShellState& state = *kit.state;
    const int revision = state.sidebarLayoutRevision();
    state.beginSidebarDrag();
    QVERIFY(state.dragging());
    QCOMPARE(state.sidebarLayoutRevision(), revision + 1);
    // Movements add up without the limits, and only the resulting width is clamped. Here 264 + 500
    // = 764 shows as 600; then -1000 gives -236, shown as 224; then 630 gives 394. Adding to the
    // clamped width instead would end at 600, and the handle would drift away from the pointer.
    state.updateSidebarDrag(500);
    QCOMPARE(state.sidebarWidth(), 600.0);
    state.updateSidebarDrag(-1000);
    QCOMPARE(state.sidebarWidth(), 224.0);
    state.updateSidebarDrag(630);
    QCOMPARE(state.sidebarWidth(), 394.0);
    // Nothing is written while the drag runs; the commit below starts the save.
    QCOMPARE(kit.widthFile(), QByteArray());
    state.commitSidebarDrag();
    QVERIFY(!state.dragging());
    QVERIFY(kit.waitForWidthFile(storedWidth(394)));
    // Steps are refused while a drag runs.
    state.beginSidebarDrag();
    state.adjustSidebarWidth(10);
    QCOMPARE(state.sidebarWidth(), 394.0);
    state.commitSidebarDrag();
}

void TestDesktopShellSidebar::aDragBackToItsStartIsNoChange()
{
    ShellKit kit(1200);
    auto held = std::make_shared<HeldWidthStore>();
    held->answer(300);
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    kit.settle();
    DesktopShellState& state = *kit.state;
    QCOMPARE(state.sidebarWidth(), 300.0);
    state.beginSidebarDrag();
    state.updateSidebarDrag(40);
    state.updateSidebarDrag(-40);
    // The two movements cancel out, so the commit finds the width the drag began with and has
    // nothing to save.
    QCOMPARE(state.sidebarWidth(), 300.0);
    state.commitSidebarDrag();
    QCOMPARE(state.preferredWidth(), std::optional<double>(300));
    kit.settle();
    QVERIFY(held->saves.isEmpty());
}

void TestDesktopShellSidebar::aDragAfterAKeyPressSavesTheKeyboardWidthFirst()
{
    ShellKit kit(1200);
    auto held = std::make_shared<HeldWidthStore>();
    held->answer(std::nullopt);
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    kit.settle();
    DesktopShellState& state = *kit.state;
    state.adjustSidebarWidth(10);
    kit.assistant.clock.advance(100ms);
    state.beginSidebarDrag();
    // Checked without advancing the clock: beginning the drag saves the waiting 274 itself.
    // Otherwise the delayed save could fire in the middle of the drag.
    QCOMPARE(held->saves, QList<double>{274});
    state.updateSidebarDrag(20);
    QCOMPARE(state.sidebarWidth(), 294.0);
    // The delayed save of the key press does not come any more.
    kit.assistant.clock.advance(1s);
    QCOMPARE(held->saves, QList<double>{274});
    state.commitSidebarDrag();
    kit.settle();
    // The drag started from the keyboard width: 274 + 20 = 294.
    QCOMPARE(held->saves, (QList<double>{274, 294}));
}

void TestDesktopShellSidebar::escapeAndFocusLossUndoADrag()
{
    ShellKit kit(1200);
    auto held = std::make_shared<HeldWidthStore>();
    // A stored width other than the default shows that cancelling returns to the start of the
    // drag, 310, and not to 264.
    held->answer(310);
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    kit.settle();
    DesktopShellState& state = *kit.state;
    state.beginSidebarDrag();
    state.updateSidebarDrag(60);
    QCOMPARE(state.sidebarWidth(), 370.0);
    state.cancelSidebarDrag();
    QVERIFY(!state.dragging());
    QCOMPARE(state.sidebarWidth(), 310.0);
    // The window losing its focus during a drag does the same.
    state.beginSidebarDrag();
    state.updateSidebarDrag(-50);
    QCOMPARE(state.sidebarWidth(), 260.0);
    // The drag is ended by the fence's change alone; no call to cancel it is made here.
    kit.fence.setWindowState(false, true);
    QVERIFY(!state.dragging());
    QCOMPARE(state.sidebarWidth(), 310.0);
    kit.fence.setWindowState(true, true);
    state.beginSidebarDrag();
    state.updateSidebarDrag(-50);
    // The application no longer being resumed ends a drag too, even with the window state
    // unchanged.
    kit.fence.setAppResumed(false);
    QCOMPARE(state.sidebarWidth(), 310.0);
    kit.settle();
    // None of the three undone drags reached the store.
    QVERIFY(held->saves.isEmpty());
}

void TestDesktopShellSidebar::doubleClickResets()
{
    ShellKit kit(1200, false, false);
    writeWidthFile(kit.widthStore->filePath(), storedWidth(333));
    kit.startShell();
    QVERIFY(waitFor([&kit] { return kit.state->sidebarWidth() == 333; }));
    // Read after the stored width has arrived, so that the difference below comes from the reset
    // alone.
    const int revision = kit.state->sidebarLayoutRevision();
    kit.state->resetSidebarWidth();
    QCOMPARE(kit.state->sidebarWidth(), 264.0);
    QCOMPARE(kit.state->sidebarLayoutRevision(), revision + 1);
    // Empty bytes stand for a missing file here: the reset deletes the stored width, so a later
    // start follows the default for its window.
    QVERIFY(kit.waitForWidthFile(QByteArray()));
    QVERIFY(!QFile::exists(kit.widthStore->filePath()));
    // A second double click does nothing.
    kit.state->resetSidebarWidth();
    // With no stored preference left there is nothing to reset, and the layout revision stays as
    // it was.
    QCOMPARE(kit.state->sidebarLayoutRevision(), revision + 1);
    // Below 1100 pixels the default is 224.
    kit.state->setAvailableWidth(1099);
    QCOMPARE(kit.state->sidebarWidth(), 224.0);
}

void TestDesktopShellSidebar::collapseAndExpand()
{
    ShellKit kit(1200);
    auto held = std::make_shared<HeldWidthStore>();
    held->answer(std::nullopt);
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    kit.settle();
    DesktopShellState& state = *kit.state;
    QSignalSpy released(&state, &DesktopShellState::handleFocusReleased);
    state.beginSidebarDrag();
    // The drag shows 344 at this point; the toggle must bring it back to 264 before collapsing.
    state.updateSidebarDrag(80);
    state.toggleSidebar();
    // Collapsing cancels the drag without a save and takes the focus from the handle.
    QVERIFY(!state.dragging());
    QCOMPARE(state.sidebarWidth(), 264.0);
    QCOMPARE(released.size(), 1);
    QVERIFY(state.sidebarCollapsed());
    // The sidebar stays built so that it can be seen sliding away; finishSidebarTransition() is
    // what lets it go.
    QVERIFY(state.sidebarBuilt());
    QVERIFY(!state.handleVisible());
    // Nothing sizes a collapsed sidebar.
    state.adjustSidebarWidth(10);
    state.beginSidebarDrag();
    state.resetSidebarWidth();
    QVERIFY(!state.dragging());
    QCOMPARE(state.sidebarWidth(), 264.0);
    // No view runs an animation in this test, so the test reports its end itself.
    state.finishSidebarTransition();
    QVERIFY(!state.sidebarBuilt());
    state.toggleSidebar();
    QVERIFY(!state.sidebarCollapsed());
    QVERIFY(state.sidebarBuilt());
    // Expanding builds the sidebar at once, but the handle waits until the transition has ended.
    QVERIFY(!state.sidebarExpandSettled());
    QVERIFY(!state.handleVisible());
    state.finishSidebarTransition();
    QVERIFY(state.handleVisible());
    kit.settle();
    // The collapse has its own save, so toggling leaves the width alone, and the reset refused
    // above did not clear it either.
    QVERIFY(held->saves.isEmpty());
    QCOMPARE(held->clears, 0);
}

void TestDesktopShellSidebar::collapseUnderReducedMotion()
{
    ShellKit kit(1200);
    kit.state->setReducedMotion(true);
    kit.state->toggleSidebar();
    QVERIFY(kit.state->sidebarCollapsed());
    // Gone without finishSidebarTransition(): with reduced motion there is no transition whose end
    // must be awaited.
    QVERIFY(!kit.state->sidebarBuilt());
    kit.state->toggleSidebar();
    QVERIFY(kit.state->sidebarBuilt());
    QVERIFY(kit.state->sidebarExpandSettled());
    QVERIFY(kit.state->handleVisible());
}

void TestDesktopShellSidebar::anotherStoreLoadsAgain()
{
    ShellKit kit(1200);
    // Leaves a delayed save of 294 waiting for the first store when the second one is given.
    kit.state->adjustSidebarWidth(30);
    QCOMPARE(kit.state->sidebarWidth(), 294.0);
    auto held = std::make_shared<HeldWidthStore>();
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    // The width returns to the default until the new store answers, so a choice made for one store
    // does not show under another.
    QCOMPARE(kit.state->sidebarWidth(), 264.0);
    QVERIFY(!kit.state->widthLoaded());
    QVERIFY(!kit.state->keyboardWidthPending());
    held->answer(350);
    kit.settle();
    QCOMPARE(kit.state->sidebarWidth(), 350.0);
    // The old store's delayed save never comes.
    kit.assistant.clock.advance(1s);
    kit.settle();
    // The waiting 294 was dropped and not written early, unlike when the shell is destroyed or a
    // drag begins.
    QCOMPARE(kit.widthFile(), QByteArray());
}

void TestDesktopShellSidebar::theCollapseIsKeptAcrossStarts_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("collapsed");
    QTest::newRow("left collapsed") << encodeDesktopSidebarCollapsedFile(true) << true;
    QTest::newRow("left expanded") << encodeDesktopSidebarCollapsedFile(false) << false;
    // Empty bytes mean that the test writes no file at all.
    QTest::newRow("nothing kept") << QByteArray() << false;
    // Valid JSON, but the value is a string and not a boolean. It counts as nothing kept, so the
    // sidebar starts expanded.
    QTest::newRow("a file it cannot read") << QByteArray(R"({"version":1,"collapsed":"yes"})") << false;
}

// The sidebar comes up as the user left it, without the animation, and every toggle is kept
// for the next start.
void TestDesktopShellSidebar::theCollapseIsKeptAcrossStarts()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, collapsed);
    ShellKit kit(1200, false, false);
    if (!stored.isEmpty())
        writeWidthFile(kit.widthStore->collapsedFilePath(), stored);
    kit.startShell();
    QVERIFY(waitFor([&kit] { return kit.state->widthLoaded(); }));
    // The wait above is for the width; this lets the load of the collapse come through as well.
    kit.settle();
    DesktopShellState& state = *kit.state;
    QCOMPARE(state.sidebarCollapsed(), collapsed);
    // Checked before any finishSidebarTransition(): a sidebar restored as collapsed is not built
    // first and then animated away.
    QCOMPARE(state.sidebarBuilt(), !collapsed);
    QCOMPARE(state.handleVisible(), !collapsed);

    state.toggleSidebar();
    state.finishSidebarTransition();
    kit.settle();
    QCOMPARE(state.sidebarCollapsed(), !collapsed);
    // The file is written on the thread pool: its new state comes when the write is done.
    QVERIFY(waitFor([&kit, collapsed] {
        return decodeDesktopSidebarCollapsedFile(shellWidthFileBytes(kit.widthStore->collapsedFilePath()))
               == std::optional<bool>(!collapsed);
    }));
    // The width file is not touched by the collapse.
    QVERIFY(!QFile::exists(kit.widthStore->filePath()));
}

void TestDesktopShellSidebar::aLateCollapseLoadLosesToTheUser()
{
    ShellKit kit(1200, false, false);
    auto held = std::make_shared<HeldWidthStore>();
    held->collapsed = false;
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    kit.give(given);
    kit.startShell();
    // The user collapses while the load is waiting. The stored false that arrives afterwards must
    // not expand the sidebar again.
    kit.state->toggleSidebar();
    held->answer(std::nullopt);
    kit.settle();
    QVERIFY(kit.state->sidebarCollapsed());
    // The toggle is saved once, and the late answer causes no second save.
    QCOMPARE(held->collapseSaves, QList<bool>{true});
}

// A new account or provider opens a fresh shell with the sidebar out, and that is kept; the
// first controller of a start keeps the collapse the user left.
void TestDesktopShellSidebar::anotherAccountStartsExpanded()
{
    ShellKit kit(1200, false, false);
    auto held = std::make_shared<HeldWidthStore>();
    held->collapsed = true;
    held->answer(std::nullopt);
    DesktopShellInputs::Values given = kit.values();
    given.sidebarWidthStore = held;
    // Starts without a controller, so that the next step can give the shell its first one.
    given.assistantController = nullptr;
    kit.give(given);
    kit.startShell();
    kit.settle();
    QVERIFY(kit.state->sidebarCollapsed());
    given.assistantController = kit.assistant.controller.get();
    kit.give(given);
    kit.settle();
    // Going from no controller to the first one is still the same start, so the restored collapse
    // stays and nothing is saved.
    QVERIFY(kit.state->sidebarCollapsed());
    QVERIFY(held->collapseSaves.isEmpty());

    assistant::ControllerKit other;
    other.open();
    // Going from one controller to a different one is the change that expands the sidebar.
    given.assistantController = other.controller.get();
    kit.give(given);
    kit.settle();
    QVERIFY(!kit.state->sidebarCollapsed());
    QVERIFY(kit.state->sidebarBuilt());
    // The expansion is saved too; otherwise the next start would bring back the old collapse.
    QCOMPARE(held->collapseSaves, QList<bool>{false});
}

// The test class is declared in a source file, so its generated moc code has to be included below
// for the slots to be found and linked.
QTEST_MAIN(TestDesktopShellSidebar)
#include "tst_desktop_shell_sidebar.moc"
