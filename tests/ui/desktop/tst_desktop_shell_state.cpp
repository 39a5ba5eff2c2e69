// The desktop shell's state: the workspace modes and when the messages mode exists, what the
// mode header shows, requests from outside to show messaging, the inputs of a new identity,
// the messaging toolbar's Escape layers, and the opening on a fresh conversation.
#include "desktop_shell_test_support.h"
#include "test_metatypes.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;

namespace {

// The trailing flags are positional, and hidden comes before muted here although the struct's own
// fields run muted, then hidden. shellRow("im:a", 3, false, false, false, true) is therefore a
// muted row with three unread messages, not a hidden one.
ConversationRow shellRow(const char* id, qint64 unread, bool me = false, bool all = false,
                         bool hidden = false, bool muted = false)
{
    return ConversationRow{.id = QString::fromUtf8(id),
                           .title = QStringLiteral("群"),
                           .unread = unread,
                           .mentionedMe = me,
                           .mentionedAll = all,
                           .muted = muted,
                           .hidden = hidden};
}

} // namespace

// unreadDot_data() sends whole lists of rows through a test column, so the type has to be known to
// Qt's meta-type system. The macro belongs at global scope, outside the namespace above.
Q_DECLARE_METATYPE(QList<vandrel::ConversationRow>)

class TestDesktopShellState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modesWithoutAWorkspace();
    void modesWithAWorkspace();
    void header_data();
    void header();
    void unreadDot_data();
    void unreadDot();
    void outsideRequests();
    void aRequestWaitsForTheWorkspace();
    void anotherSelectionStartsCountingAgain();
    void restoringWithoutAWorkspace();
    void aNewControllerGivesAFreshShell();
    void opensOnAFreshConversation();
    void aModeChosenWhileTheHistoryLoadsStays();
    void escapeRemovesOneLayerAtATime();
    void searchOnlyInTheMessagesMode();
};

void TestDesktopShellState::modesWithoutAWorkspace()
{
    // The kit's second argument says whether there is a messaging workspace. Left out, as here,
    // there is none, and the choice of messages below has to be refused without a signal.
    ShellKit kit;
    DesktopShellState& state = *kit.state;
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    QSignalSpy modes(&state, &DesktopShellState::modeChanged);
    state.selectMode(QStringLiteral("messages"));
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    QCOMPARE(modes.size(), 0);
    state.selectMode(QStringLiteral("reports"));
    QCOMPARE(state.mode(), QStringLiteral("reports"));
    // The index is a fixed place for the mode, not the order of visits: analysis is 1, reports 2
    // and scheduledTasks 3 here, and messages is 4 in the next test.
    QCOMPARE(state.modeIndex(), 2);
    QCOMPARE(state.lastAssistantSideMode(), QStringLiteral("reports"));
    state.selectMode(QStringLiteral("scheduledTasks"));
    QCOMPARE(state.modeIndex(), 3);
    state.selectMode(QStringLiteral("analysis"));
    QCOMPARE(state.modeIndex(), 1);
    // Three changes were accepted: reports, scheduledTasks and analysis. The refused messages
    // choice at the start does not count.
    QCOMPARE(modes.size(), 3);
    // The same mode again changes nothing; an unknown name neither.
    state.selectMode(QStringLiteral("analysis"));
    state.selectMode(QStringLiteral("settings"));
    QCOMPARE(modes.size(), 3);
    QCOMPARE(state.mode(), QStringLiteral("analysis"));
}

void TestDesktopShellState::modesWithAWorkspace()
{
    ShellKit kit(1200, true);
    DesktopShellState& state = *kit.state;
    state.selectMode(QStringLiteral("reports"));
    state.selectMode(QStringLiteral("messages"));
    QCOMPARE(state.mode(), QStringLiteral("messages"));
    QCOMPARE(state.modeIndex(), 4);
    // The last mode that was not messages stays, and the header's "AI 助手" goes back to it.
    QCOMPARE(state.lastAssistantSideMode(), QStringLiteral("reports"));
    // The mode, the workspace's active flag and the fence's imActive have to move together. The
    // checks after selectAssistantSide() make sure that leaving messages clears both flags again,
    // not just the mode.
    QVERIFY(kit.workspace->isActive());
    QVERIFY(kit.fence.state().imActive);
    state.selectAssistantSide();
    QCOMPARE(state.mode(), QStringLiteral("reports"));
    QVERIFY(!kit.workspace->isActive());
    QVERIFY(!kit.fence.state().imActive);
}

void TestDesktopShellState::header_data()
{
    // The first two columns are what the shell is given, the other four what its header must then
    // report. The segments show when there is a workspace or one is being restored, while
    // messagesEnabled follows the workspace alone.
    QTest::addColumn<bool>("workspace");
    QTest::addColumn<bool>("restoring");
    QTest::addColumn<bool>("segments");
    QTest::addColumn<bool>("messagesEnabled");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("sidebarRestoring");
    QTest::newRow("no messaging: only the title") << false << false << false << false << false << false;
    QTest::newRow("restoring: the segment shows, disabled")
        << false << true << true << false << false << true;
    QTest::newRow("a workspace") << true << false << true << true << true << false;
    // An existing workspace outweighs the restoring flag. The flag is given as true, yet
    // messagesRestoring() stays false, because messaging can already be used.
    QTest::newRow("a workspace while restoring") << true << true << true << true << true << false;
}

void TestDesktopShellState::header()
{
    QFETCH(bool, workspace);
    QFETCH(bool, restoring);
    QFETCH(bool, segments);
    QFETCH(bool, messagesEnabled);
    QFETCH(bool, available);
    QFETCH(bool, sidebarRestoring);
    ShellKit kit(1200, workspace);
    // The inputs are handed over as one set of values. Starting from the kit's present values and
    // changing one field keeps the rest as they were, so the result depends on that field alone.
    DesktopShellInputs::Values given = kit.values();
    given.messagesRestoring = restoring;
    kit.give(given);
    const DesktopShellState& state = *kit.state;
    QCOMPARE(state.segmentsVisible(), segments);
    QCOMPARE(state.hasWorkspace(), messagesEnabled);
    QCOMPARE(state.messagesAvailable(), available);
    QCOMPARE(state.messagesRestoring(), sidebarRestoring);
}

void TestDesktopShellState::unreadDot_data()
{
    QTest::addColumn<QList<ConversationRow>>("rows");
    QTest::addColumn<bool>("dot");
    // The dot needs one row that is not hidden and has either an unread count or a mention. Muting
    // does not silence it, and a hidden row does not light it even with three unread messages and
    // both mentions set.
    QTest::newRow("no rows") << QList<ConversationRow>{} << false;
    QTest::newRow("all read") << QList<ConversationRow>{shellRow("im:a", 0), shellRow("im:b", 0)} << false;
    QTest::newRow("an unread row") << QList<ConversationRow>{shellRow("im:a", 0), shellRow("im:b", 2)}
                                   << true;
    QTest::newRow("a muted unread row counts")
        << QList<ConversationRow>{shellRow("im:a", 3, false, false, false, true)} << true;
    QTest::newRow("a hidden unread row does not")
        << QList<ConversationRow>{shellRow("im:a", 3, true, true, true)} << false;
    QTest::newRow("a mention of me without a count")
        << QList<ConversationRow>{shellRow("im:a", 0, true)} << true;
    QTest::newRow("a mention of everyone")
        << QList<ConversationRow>{shellRow("im:a", 0, false, true)} << true;
}

void TestDesktopShellState::unreadDot()
{
    QFETCH(QList<ConversationRow>, rows);
    QFETCH(bool, dot);
    ShellKit kit(1200, true);
    QSignalSpy header(kit.state.get(), &DesktopShellState::headerChanged);
    DesktopShellInputs::Values given = kit.values();
    given.conversationRows = rows;
    kit.give(given);
    QCOMPARE(kit.state->messagesUnread(), dot);
    // The signal follows the rows and not the dot. "all read" gives two rows and leaves the dot
    // off, yet headerChanged is still emitted; giving an empty list emits nothing.
    QCOMPARE(header.isEmpty(), rows.isEmpty());
}

void TestDesktopShellState::outsideRequests()
{
    ShellKit kit(1200, true);
    DesktopShellState& state = *kit.state;
    QSignalSpy modes(&state, &DesktopShellState::modeChanged);
    // Two requests before the shell looks: one switch.
    kit.selection.showMessages();
    kit.selection.showMessages();
    QCOMPARE(state.mode(), QStringLiteral("messages"));
    QCOMPARE(modes.size(), 1);
    // This is the number of the latest request dealt with, not of the switches made. Two requests
    // caused one mode change, and the number still goes to 2, so neither can come up again later.
    QCOMPARE(state.lastExternalRequest(), 2);
    // A request while messages already shows changes nothing to see.
    kit.selection.showMessages();
    QCOMPARE(modes.size(), 1);
    QCOMPARE(state.lastExternalRequest(), 3);
    state.selectMode(QStringLiteral("assistant"));
    // This is the fourth request, one past the 3 already dealt with, so it brings messages back
    // although the user had left that mode.
    kit.selection.showMessages();
    QCOMPARE(state.mode(), QStringLiteral("messages"));
}

void TestDesktopShellState::aRequestWaitsForTheWorkspace()
{
    ShellKit kit;
    DesktopShellState& state = *kit.state;
    kit.selection.showMessages();
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    // A request that cannot be met yet is not marked as dealt with. Were the number already 1
    // here, the workspace arriving below would find nothing new and the mode would stay on the
    // assistant.
    QCOMPARE(state.lastExternalRequest(), 0);
    // The workspace is put into the kit first, because values() on the next line has to pick it
    // up. It shares the kit's fence, as a workspace made by the kit would.
    kit.workspace = emptyShellWorkspace(&kit.fence);
    kit.give(kit.values());
    QCOMPARE(state.mode(), QStringLiteral("messages"));
    QCOMPARE(state.lastExternalRequest(), 1);
    QVERIFY(kit.workspace->isActive());
    // A request made before the shell started is honoured at its start.
    ShellKit late(1200, true, false);
    late.selection.showMessages();
    late.startShell();
    QCOMPARE(late.state->mode(), QStringLiteral("messages"));
}

void TestDesktopShellState::anotherSelectionStartsCountingAgain()
{
    ShellKit kit(1200, true);
    kit.selection.showMessages();
    kit.state->selectMode(QStringLiteral("assistant"));
    QCOMPARE(kit.state->lastExternalRequest(), 1);
    DesktopWorkspaceSelectionController other;
    DesktopShellInputs::Values given = kit.values();
    given.workspaceSelection = &other;
    kit.give(given);
    // The number belongs to one selection controller. If the old 1 were kept, the first request of
    // the new controller would also be number 1, would look as if it had been dealt with, and the
    // last check of this test would fail.
    QCOMPARE(kit.state->lastExternalRequest(), 0);
    QCOMPARE(kit.state->mode(), QStringLiteral("assistant"));
    // The old controller is no longer listened to.
    kit.selection.showMessages();
    QCOMPARE(kit.state->mode(), QStringLiteral("assistant"));
    other.showMessages();
    QCOMPARE(kit.state->mode(), QStringLiteral("messages"));
}

void TestDesktopShellState::restoringWithoutAWorkspace()
{
    ShellKit kit(1200, true);
    DesktopShellState& state = *kit.state;
    DesktopShellInputs::Values given = kit.values();
    given.messagesRestoring = true;
    kit.give(given);
    state.selectMode(QStringLiteral("messages"));
    // Taking the workspace out of the inputs does not destroy it, since the kit still owns it. The
    // plain pointer therefore stays usable for the check that the shell deactivated the workspace
    // it let go.
    DesktopImWorkspaceController* old = kit.workspace.get();
    QVERIFY(old->isActive());
    // The workspace goes while messaging is restored: the mode stays, with the restoring hint.
    given.imWorkspace = nullptr;
    kit.give(given);
    QCOMPARE(state.mode(), QStringLiteral("messages"));
    QVERIFY(!old->isActive());
    QVERIFY(state.messagesRestoring());
    // header() expects false for a restoring shell without a workspace, but there the mode is the
    // assistant. Here the user was already in messages when the workspace went, and messaging
    // stays available so that the mode can hold.
    QVERIFY(state.messagesAvailable());
    // Restoring ends without a workspace: back to the assistant.
    given.messagesRestoring = false;
    kit.give(given);
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    QVERIFY(!state.messagesAvailable());
    // A workspace that goes without restoring sends the mode back at once.
    given.imWorkspace = kit.workspace.get();
    kit.give(given);
    state.selectMode(QStringLiteral("messages"));
    given.imWorkspace = nullptr;
    kit.give(given);
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    // So does one destroyed with its session before the page gives the inputs again.
    given.imWorkspace = kit.workspace.get();
    kit.give(given);
    state.selectMode(QStringLiteral("messages"));
    // Here the workspace object itself is destroyed while the shell's last inputs still name it,
    // unlike the steps above, where it only left the inputs.
    kit.workspace.reset();
    given.imWorkspace = nullptr;
    // The name changes along with the workspace, so this set differs from the last one whatever
    // has become of the pointer in it, and the shell has something new to act on.
    given.displayName = QStringLiteral("林晓（已退出）");
    kit.give(given);
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
}

void TestDesktopShellState::aNewControllerGivesAFreshShell()
{
    ShellKit kit(1200, true);
    DesktopShellState& state = *kit.state;
    state.selectMode(QStringLiteral("reports"));
    // The messages mode has to come before openImSearch(), which does nothing in the other modes.
    // Reports is visited first so that the remembered assistant-side mode also has something to
    // lose.
    state.selectMode(QStringLiteral("messages"));
    state.openImSearch();
    state.setImSearchText(QStringLiteral("面料"));
    state.setImGroupFilter(QStringLiteral("group"));
    state.setImReadFilter(QStringLiteral("unread"));
    state.toggleSidebar();
    QVERIFY(state.sidebarCollapsed());

    assistant::ControllerKit other;
    other.open();
    DesktopShellInputs::Values given = kit.values();
    given.assistantController = other.controller.get();
    kit.give(given);
    QCOMPARE(state.mode(), QStringLiteral("assistant"));
    QCOMPARE(state.lastAssistantSideMode(), QStringLiteral("assistant"));
    QVERIFY(!state.imSearchOpen());
    QCOMPARE(state.imSearchText(), QString());
    QCOMPARE(state.imGroupFilter(), QStringLiteral("all"));
    QCOMPARE(state.imReadFilter(), QStringLiteral("all"));
    QVERIFY(!state.sidebarCollapsed());
    // These are checked without a wait: the sidebar comes back whole at once, not by the expand
    // animation that a toggle would start.
    QVERIFY(state.sidebarBuilt());
    QVERIFY(state.sidebarExpandSettled());
    QVERIFY(!kit.workspace->isActive());
    kit.settle();
    QCOMPARE(state.conversationId(), other.controller->currentConversationId());
    // Locals are destroyed in reverse order, so the second controller goes before the kit. The
    // kit's own inputs are given back and pending work is settled first, so that the shell does
    // not end up holding a controller that is gone.
    kit.give(kit.values());
    kit.settle();
}

void TestDesktopShellState::opensOnAFreshConversation()
{
    ShellKit kit(1200, false, false);
    AssistantController& controller = *kit.assistant.controller;
    const QString before = controller.currentConversationId();
    QSignalSpy focus(kit.state.get(), &DesktopShellState::composerFocusRequested);
    // A mode picked before the start does not survive it: startShell() opens the assistant on a
    // new conversation. The next test covers a mode picked after the start, which does stay.
    kit.state->selectMode(QStringLiteral("reports"));
    kit.startShell();
    QVERIFY(controller.currentConversationId() != before);
    QCOMPARE(kit.state->conversationId(), controller.currentConversationId());
    QCOMPARE(kit.state->mode(), QStringLiteral("assistant"));
    // The composer takes the focus a frame later.
    QVERIFY(waitFor([&focus] { return focus.size() == 1; }));
    kit.state->startNewConversation();
    // The spy keeps counting from the start, so 2 means one more focus request for the second new
    // conversation.
    QVERIFY(waitFor([&focus] { return focus.size() == 2; }));
}

// A kept session offers messaging before a long assistant history has loaded. The user who went
// there stays there when the load ends; the fresh conversation waits in the assistant.
void TestDesktopShellState::aModeChosenWhileTheHistoryLoadsStays()
{
    ShellKit kit(1200, true, false);
    assistant::ControllerKit slow;
    // The history load hangs on this gate until end() is called, which gives the test a stretch of
    // time in which the shell has started but its history has not arrived.
    const std::shared_ptr<AssistantRaceGate> load = slow.openWithTheLoadHeld();
    DesktopShellInputs::Values given = kit.values();
    given.assistantController = slow.controller.get();
    kit.give(given);
    QSignalSpy focus(kit.state.get(), &DesktopShellState::composerFocusRequested);
    kit.startShell();
    QCOMPARE(kit.state->mode(), QStringLiteral("assistant"));
    kit.state->selectMode(QStringLiteral("messages"));
    QCOMPARE(kit.state->mode(), QStringLiteral("messages"));

    load->end(AssistantRaceEnd::workEnded);
    kit.settle();
    QCOMPARE(kit.state->mode(), QStringLiteral("messages"));
    QVERIFY(kit.workspace->isActive());
    QCOMPARE(kit.state->conversationId(), slow.controller->currentConversationId());
    QVERIFY(slow.controller->currentMessages().isEmpty());
    // The fresh conversation was opened behind the messages mode, so no focus is asked for its
    // composer. A request here would pull the keyboard away from what the user is doing.
    QCOMPARE(focus.size(), 0);
    kit.state->selectMode(QStringLiteral("assistant"));
    QCOMPARE(kit.state->conversationId(), slow.controller->currentConversationId());
    // The slow controller is destroyed before the kit, so the kit's own inputs go back in first.
    kit.give(kit.values());
    kit.settle();
}

void TestDesktopShellState::escapeRemovesOneLayerAtATime()
{
    ShellKit kit(1200, true);
    DesktopShellState& state = *kit.state;
    state.selectMode(QStringLiteral("messages"));
    // The messages mode alone does not claim Escape; there must be something to take away. The
    // layers then go in the order text, group menu, open search, one for each press.
    QVERIFY(!state.escapeBound());
    state.openImSearch();
    state.setImSearchText(QStringLiteral("报价"));
    state.setImGroupMenuOpen(true);
    QVERIFY(state.escapeBound());
    state.handleEscape();
    QCOMPARE(state.imSearchText(), QString());
    QVERIFY(state.imGroupMenuOpen());
    QVERIFY(state.imSearchOpen());
    state.handleEscape();
    QVERIFY(!state.imGroupMenuOpen());
    QVERIFY(state.imSearchOpen());
    QVERIFY(state.escapeBound());
    state.handleEscape();
    QVERIFY(!state.imSearchOpen());
    QVERIFY(!state.escapeBound());
    // Outside the messages mode the toolbar binds no Escape.
    state.openImSearch();
    state.selectMode(QStringLiteral("assistant"));
    // Leaving the mode does not close the search. The binding depends on both the mode and an open
    // layer, so it drops while the search waits for the user's return.
    QVERIFY(state.imSearchOpen());
    QVERIFY(!state.escapeBound());
    // Clearing the filters keeps the search as it was.
    state.selectMode(QStringLiteral("messages"));
    state.setImSearchText(QStringLiteral("x"));
    state.setImReadFilter(QStringLiteral("unread"));
    state.clearImFilters();
    QVERIFY(state.imSearchOpen());
    // The search stays open but its text is emptied, together with the read filter. Closing it is
    // left to cancelImSearch().
    QCOMPARE(state.imSearchText(), QString());
    QCOMPARE(state.imReadFilter(), QStringLiteral("all"));
    state.cancelImSearch();
    QVERIFY(!state.imSearchOpen());
}

void TestDesktopShellState::searchOnlyInTheMessagesMode()
{
    ShellKit kit(1200, true);
    QSignalSpy focus(kit.state.get(), &DesktopShellState::imSearchFocusRequested);
    // In the assistant mode the call is refused as a whole: the search does not open and no focus
    // is requested. The count of 1 below therefore comes from the second call alone.
    kit.state->openImSearch();
    QVERIFY(!kit.state->imSearchOpen());
    QCOMPARE(focus.size(), 0);
    kit.state->selectMode(QStringLiteral("messages"));
    kit.state->openImSearch();
    QVERIFY(kit.state->imSearchOpen());
    QCOMPARE(focus.size(), 1);
}

// The class is declared in this source file, so the moc output for its Q_OBJECT has to be included
// after it, as the next line does.
QTEST_MAIN(TestDesktopShellState)
#include "tst_desktop_shell_state.moc"
