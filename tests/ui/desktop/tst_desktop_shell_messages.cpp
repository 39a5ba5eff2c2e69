// The desktop shell's messaging side over a real room list store: choosing a row selects its
// room in the messaging workspace (a hidden one is shown again without waiting; a row without a
// room changes nothing), the selected row's id, the list's actions that go to the home page
// only while they exist, and the list following the rows and the toolbar.
#include "desktop_shell_test_support.h"
#include "state/roomlist/im_store_test_support.h"
#include "test_metatypes.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;
using namespace vandrel::testing::shell;

namespace {

QList<ListedRoom> shellMessagesRooms()
{
    ListedRoom direct{.id = QStringLiteral("d1"),
                      .title = QStringLiteral("周敏"),
                      .updatedAt = QStringLiteral("2026-03-14T09:30:00Z")};
    direct.roomType = QStringLiteral("direct");
    ListedRoom hidden{.id = QStringLiteral("h1"),
                      .title = QStringLiteral("旧群"),
                      .updatedAt = QStringLiteral("2026-03-14T09:40:00Z")};
    hidden.hidden = true;
    return {ListedRoom{.id = QStringLiteral("g1"), .title = QStringLiteral("面料采购群"), .unread = 3},
            direct, hidden};
}

// A shell whose messaging workspace chooses rooms from a store on the loopback IM service. The
// workspace makes no room controllers: choosing is what is looked at here.
struct ShellMessagesKit {
    StoreKit store;
    ShellKit shell{1200, false, false};
    QSignalSpy unhides{&shell.inputs, &DesktopShellInputs::roomUnhideRequested};

    ShellMessagesKit()
    {
        store.refreshWith(shellMessagesRooms());
        shell.workspace = std::make_unique<DesktopImWorkspaceController>(
            [](const ImRoomSummary&) { return std::unique_ptr<RoomChatController>(); }, store.store.get(),
            &shell.fence);
        give();
        shell.startShell();
    }
    // The home page's inputs with the store's rows, the actions with a store.
    void give(bool withActions = true)
    {
        DesktopShellInputs::Values values = shell.values();
        values.conversationRows = imConversationRows(*store.store);
        values.retryRoomsAvailable = withActions;
        values.roomSettingsAvailable = withActions;
        shell.give(values);
    }
    DesktopShellState& state() { return *shell.state; }
    QString selectedRoom() const
    {
        return shell.workspace->selected() ? shell.workspace->selected()->roomId : QString();
    }
};

} // namespace

class TestDesktopShellMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosingARowSelectsItsRoom();
    void choosingAHiddenRowShowsItAgain();
    void aRowWithoutARoomChangesNothing();
    void theSelectedRowNeedsItsRoomInTheStore();
    void actionsGoOutWhileTheyExist_data();
    void actionsGoOutWhileTheyExist();
    void theListFollowsRowsAndToolbar();
};

void TestDesktopShellMessages::choosingARowSelectsItsRoom()
{
    ShellMessagesKit kit;
    QCOMPARE(kit.state().selectedMessageRowId(), QString());
    QSignalSpy selection(&kit.state(), &DesktopShellState::imSelectionChanged);

    kit.state().selectMessage(QStringLiteral("im:g1"));
    kit.shell.settle();

    QCOMPARE(kit.selectedRoom(), QStringLiteral("g1"));
    QCOMPARE(kit.state().selectedMessageRowId(), QStringLiteral("im:g1"));
    QVERIFY(!selection.isEmpty());
    QCOMPARE(kit.unhides.size(), 0);
    // The pane says "选择一个会话开始聊天" while the room has no controller.
    QVERIFY(!kit.state().hasSelectedRoom());
    QCOMPARE(kit.state().roomControllerObject(), nullptr);
}

void TestDesktopShellMessages::choosingAHiddenRowShowsItAgain()
{
    ShellMessagesKit kit;
    // Found by a search, the hidden room is chosen: it opens at once, and showing it again in
    // the list is asked for without waiting for it.
    kit.state().selectMode(QStringLiteral("messages"));
    kit.state().openImSearch();
    kit.state().setImSearchText(QStringLiteral("旧"));
    QCOMPARE(kit.state().imList()->rowIds(), QStringList{QStringLiteral("im:h1")});

    kit.state().selectMessage(QStringLiteral("im:h1"));
    QCOMPARE(kit.unhides.size(), 1);
    QCOMPARE(kit.unhides.first().at(0).toString(), QStringLiteral("h1"));
    kit.shell.settle();
    QCOMPARE(kit.selectedRoom(), QStringLiteral("h1"));
}

void TestDesktopShellMessages::aRowWithoutARoomChangesNothing()
{
    ShellMessagesKit kit;
    kit.state().selectMessage(QStringLiteral("im:g1"));
    kit.shell.settle();

    kit.state().selectMessage(QStringLiteral("im:gone"));
    kit.state().selectMessage(QStringLiteral("g1"));
    kit.shell.settle();

    QCOMPARE(kit.selectedRoom(), QStringLiteral("g1"));
    QCOMPARE(kit.unhides.size(), 0);
}

void TestDesktopShellMessages::theSelectedRowNeedsItsRoomInTheStore()
{
    ShellMessagesKit kit;
    kit.state().selectMessage(QStringLiteral("im:d1"));
    kit.shell.settle();
    QCOMPARE(kit.state().selectedMessageRowId(), QStringLiteral("im:d1"));

    // The next list no longer holds the room: no row is marked, though the workspace keeps it.
    QList<ListedRoom> rooms = shellMessagesRooms();
    rooms.removeAt(1);
    kit.store.refreshWith(rooms);
    kit.give();
    kit.shell.settle();
    QCOMPARE(kit.state().selectedMessageRowId(), QString());
}

void TestDesktopShellMessages::actionsGoOutWhileTheyExist_data()
{
    QTest::addColumn<bool>("available");
    QTest::newRow("with a store") << true;
    QTest::newRow("without one") << false;
}

void TestDesktopShellMessages::actionsGoOutWhileTheyExist()
{
    QFETCH(bool, available);
    ShellMessagesKit kit;
    kit.give(available);
    QCOMPARE(kit.state().retryRoomsAvailable(), available);
    QCOMPARE(kit.state().roomSettingsAvailable(), available);
    QSignalSpy retries(&kit.shell.inputs, &DesktopShellInputs::retryRoomsRequested);
    QSignalSpy pins(&kit.shell.inputs, &DesktopShellInputs::roomPinRequested);
    QSignalSpy mutes(&kit.shell.inputs, &DesktopShellInputs::roomMuteRequested);
    QSignalSpy hides(&kit.shell.inputs, &DesktopShellInputs::roomHideRequested);

    kit.state().retryRooms();
    kit.state().setRoomPinned(QStringLiteral("im:g1"), true);
    kit.state().setRoomMuted(QStringLiteral("im:d1"), false);
    kit.state().hideRoom(QStringLiteral("im:g1"));

    QCOMPARE(retries.size(), available ? 1 : 0);
    QCOMPARE(pins.size(), available ? 1 : 0);
    QCOMPARE(mutes.size(), available ? 1 : 0);
    QCOMPARE(hides.size(), available ? 1 : 0);
    if (available) {
        QCOMPARE(pins.first(), (QList<QVariant>{QStringLiteral("im:g1"), true}));
        QCOMPARE(mutes.first(), (QList<QVariant>{QStringLiteral("im:d1"), false}));
        QCOMPARE(hides.first(), QList<QVariant>{QStringLiteral("im:g1")});
    }
}

void TestDesktopShellMessages::theListFollowsRowsAndToolbar()
{
    ShellMessagesKit kit;
    DesktopImListModel& list = *kit.state().imList();
    QCOMPARE(list.rowIds(), (QStringList{QStringLiteral("im:d1"), QStringLiteral("im:g1")}));
    kit.state().selectMode(QStringLiteral("messages"));

    kit.state().setImGroupFilter(QStringLiteral("group"));
    QCOMPARE(list.rowIds(), QStringList{QStringLiteral("im:g1")});
    kit.state().setImReadFilter(QStringLiteral("unread"));
    QCOMPARE(list.rowIds(), QStringList{QStringLiteral("im:g1")});
    kit.state().setImGroupFilter(QStringLiteral("direct"));
    QCOMPARE(list.content(), QStringLiteral("filterEmpty"));
    QCOMPARE(list.filterEmptyText(), QStringLiteral("没有未读消息"));

    // Clearing the filters keeps an open search open.
    kit.state().openImSearch();
    kit.state().setImSearchText(QStringLiteral("zzz"));
    QCOMPARE(list.filterEmptyText(), QStringLiteral("没有找到相关会话"));
    kit.state().clearImFilters();
    QVERIFY(kit.state().imSearchOpen());
    QCOMPARE(list.rowIds(), (QStringList{QStringLiteral("im:d1"), QStringLiteral("im:g1")}));

    // A new list from the home page reaches it; an error hides the rows.
    DesktopShellInputs::Values values = kit.shell.inputs.values();
    values.roomsErrorText = QStringLiteral("消息加载失败，请重试");
    kit.shell.give(values);
    QCOMPARE(list.content(), QStringLiteral("error"));
    values.roomsErrorText.reset();
    values.conversationRows.clear();
    values.roomsLoading = true;
    kit.shell.give(values);
    QCOMPARE(list.content(), QStringLiteral("loading"));
    QCOMPARE(list.count(), 0);
}

QTEST_MAIN(TestDesktopShellMessages)
#include "tst_desktop_shell_messages.moc"
