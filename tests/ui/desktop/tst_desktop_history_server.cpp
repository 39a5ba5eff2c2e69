// The sidebar's rename, archive and restore against a provider that keeps the conversations on
// its server (Dovetta), served by a loopback HTTP server: what reaches the server, what the
// history shows after a success and after a refusal, and that a restore asks the server nothing.
#include "base/activity/activity_registry.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "state/assistant/assistant_controller.h"
#include "state/assistant/assistant_repository.h"
#include "state/assistant/assistant_state_test_support.h"
#include "state/assistant/dovetta_sse_assistant_service.h"
#include "state/assistant/json_assistant_history_store.h"
#include "test_wait.h"
#include "ui/desktop/desktop_assistant_history.h"
#include "ui/desktop/desktop_shell_inputs.h"

#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

using ServerReply = FakeHttpServer::Reply;

// Builds the answer of a server that accepted: HTTP 200 with code 0 around the data. The refusals
// below use status 500 with code 1, or a connection reset.
ServerReply serverHistoryEnvelope(const Json& data)
{
    return ServerReply::json(200, Json{{"code", 0}, {"data", data}});
}

// Milliseconds since the epoch of a local time on the test's day.
qint64 serverHistoryLocalMs(int daysBefore, int hour)
{
    // Reads the hour in the machine's own time zone, as the kit's clock does, so both agree
    // wherever the test runs. For example, (9, 9) gives 5 March 2026 at 09:00 local time.
    return QDateTime(QDate(2026, 3, 14).addDays(-daysBefore), QTime(hour, 0)).toMSecsSinceEpoch();
}

Json serverHistoryConversation(const char* id, const char* title, qint64 lastActiveMs)
{
    return Json{{"id", id},
                {"turnCount", 2},
                {"title", title},
                {"createdAt", lastActiveMs - 60000},
                {"lastActiveAt", lastActiveMs}};
}

// Flattens the history to "id=title" strings in display order, such as "c_1=春季报价", so one
// comparison covers which conversations show, their order and their titles.
QStringList serverHistoryTiles(const DesktopAssistantHistory& history)
{
    QStringList tiles;
    for (const QVariant& row : history.rows()) {
        const QVariantMap map = row.toMap();
        // Rows of other kinds are skipped, so the result counts conversations, not rows.
        if (map.value(QStringLiteral("kind")).toString() == QStringLiteral("tile"))
            tiles << map.value(QStringLiteral("conversationId")).toString() + QLatin1Char('=')
                         + map.value(QStringLiteral("title")).toString();
    }
    return tiles;
}

Json serverHistoryBody(const FakeHttpServer::Request& request)
{
    // With exceptions turned off, a malformed body comes back as a discarded value instead of
    // throwing here.
    return Json::parse(request.body.toStdString(), nullptr, false);
}

// Members are destroyed in reverse order, so the clock outlives its scope and the inputs outlive
// the history that was given their address.
struct ServerHistoryKit {
    // Noon on the test's day: c_1 was last active three hours earlier, c_2 nine days and three
    // hours earlier.
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(12, 0))};
    ScopedClock clockScope{clock};
    assistant::AssistantScratchRoot root;
    ActivityRegistry registry;
    FakeHttpServer server;
    std::shared_ptr<AssistantRepository> repository;
    std::unique_ptr<AssistantController> controller;
    DesktopShellInputs inputs;
    std::unique_ptr<DesktopAssistantHistory> history;

    ServerHistoryKit()
    {
        server.useClock(clock);
        // The list has to be queued before the controller is built, because its initialization,
        // awaited below, depends on this answer.
        server.enqueue(
            "GET", QStringLiteral("/api/sse/conversations"),
            serverHistoryEnvelope(Json{
                {"conversations",
                 Json::array({serverHistoryConversation("c_1", "春季报价", serverHistoryLocalMs(0, 9)),
                              serverHistoryConversation("c_2", "面料克重", serverHistoryLocalMs(9, 9))})}}));
        auto service = std::make_shared<DovettaSseAssistantService>(DovettaBusinessSession::create(
            QStringLiteral("shop-1"), server.url(QStringLiteral("/")).toString(),
            QStringLiteral("https://erp.example.com"), QStringLiteral("s-1"), QStringLiteral("sim-1")));
        // The store and the controller's subject both come from this one namespace, so they name
        // the same user.
        const PrincipalCacheNamespace space =
            PrincipalCacheNamespace::forProvider(BusinessProviderCode::dovetta, QStringLiteral("user-42"));
        repository = std::make_shared<AssistantRepository>(
            service, registry, std::make_shared<JsonAssistantHistoryStore>(space), 30s, nullptr);
        controller = std::make_unique<AssistantController>(registry, space.subject(),
                                                           BusinessProviderCode::dovetta, repository);
        // Waiting here means the history is built over a list that has already arrived, and the
        // tests can check its tiles at once.
        awaitTask(controller->initialization());
        DesktopShellInputs::Values given;
        // Only a raw pointer is handed over; the kit keeps ownership of the controller.
        given.assistantController = controller.get();
        inputs.setValues(given);
        history = std::make_unique<DesktopAssistantHistory>();
        history->setInputs(&inputs);
    }
    ~ServerHistoryKit()
    {
        // The history goes first because it reaches the controller through the inputs. The
        // controller is then disposed and its remaining work drained while the server and the
        // clock still exist.
        history.reset();
        controller->dispose();
        awaitTask(controller->drain());
        FakeClock::settle();
    }

    // Takes the task by value and drives it to its end, then settles, so that follow-up work has
    // run before a test checks the result.
    void run(QCoro::Task<> task)
    {
        awaitTask(std::move(task));
        FakeClock::settle();
    }
    QList<FakeHttpServer::Request> posts(const char* id) const
    {
        // Returns the requests received on that conversation's path, whatever the reply was: a
        // refused or reset POST counts too.
        return server.requestsTo("POST", QStringLiteral("/api/sse/conversations/") + QString::fromLatin1(id));
    }
};

} // namespace

// Each test builds its own kit, so queued replies, request counts and archived conversations don't
// carry over between tests.
class TestDesktopHistoryServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsTheServersConversations()
    {
        ServerHistoryKit kit;
        QVERIFY(!kit.history->loading());
        QCOMPARE(serverHistoryTiles(*kit.history),
                 (QStringList{QStringLiteral("c_1=春季报价"), QStringLiteral("c_2=面料克重")}));
    }

    void renameReachesTheServerFirst()
    {
        ServerHistoryKit kit;
        kit.server.enqueue("POST", QStringLiteral("/api/sse/conversations/c_1"),
                           serverHistoryEnvelope(Json::object()));
        // The call gives no task to await here, hence the polling below. The outer spaces are to
        // be trimmed and each inner run reduced to one space, giving "春季 新款 报价".
        kit.history->rename(QStringLiteral("c_1"), QStringLiteral("  春季   新款 报价 "));
        // The row count is tested first, so first() is reached only once the list is filled.
        QVERIFY(waitFor([&kit] {
            return kit.history->rows().size() == 4
                   && serverHistoryTiles(*kit.history).first() == QStringLiteral("c_1=春季 新款 报价");
        }));
        const QList<FakeHttpServer::Request> posts = kit.posts("c_1");
        QCOMPARE(posts.size(), 1);
        // The empty default makes a body without a title fail the comparison.
        QCOMPARE(serverHistoryBody(posts[0]).value("title", std::string()), std::string("春季 新款 报价"));
    }

    void refusedRenameKeepsTheTitle()
    {
        ServerHistoryKit kit;
        kit.server.enqueue("POST", QStringLiteral("/api/sse/conversations/c_1"),
                           ServerReply::json(500, Json{{"code", 1}, {"message", "busy"}}));
        // Goes to the controller directly to get a task to await: a refused rename changes no tile
        // that could be polled for.
        kit.run(kit.controller->renameConversation(QStringLiteral("c_1"), QStringLiteral("新标题")));
        // Shows that the request did go out, and only once, so the unchanged title below results
        // from the refusal.
        QCOMPARE(kit.posts("c_1").size(), 1);
        QCOMPARE(serverHistoryTiles(*kit.history).first(), QStringLiteral("c_1=春季报价"));
        // The controller tells of the failure; the sidebar adds nothing of its own.
        QVERIFY(kit.controller->historyNoticeText().has_value());
        QCOMPARE(kit.history->toastText(), QString());
    }

    void archiveThenRestore()
    {
        ServerHistoryKit kit;
        kit.server.enqueue("POST", QStringLiteral("/api/sse/conversations/c_2"),
                           serverHistoryEnvelope(Json::object()));
        kit.run(kit.history->archiveNow(QStringLiteral("c_2")));
        QCOMPARE(kit.history->toastText(), QStringLiteral("任务已归档"));
        QCOMPARE(serverHistoryTiles(*kit.history), (QStringList{QStringLiteral("c_1=春季报价")}));
        QCOMPARE(kit.history->archivedCount(), 1);
        const QList<FakeHttpServer::Request> posts = kit.posts("c_2");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(serverHistoryBody(posts[0]).value("archived", false), true);

        // The restore is the client's alone: nothing more reaches the server.
        const int before = kit.server.requestCount();
        // The request count was taken before this call, so a request made by opening the dialog
        // would be noticed as well.
        kit.history->openArchivedDialog();
        QCOMPARE(kit.history->archivedEntries().size(), 1);
        kit.run(kit.history->restoreNow(QStringLiteral("c_2")));
        QVERIFY(kit.history->archivedEntries().isEmpty());
        // Restoring the last entry empties the dialog but doesn't close it.
        QVERIFY(kit.history->archivedDialogOpen());
        QCOMPARE(serverHistoryTiles(*kit.history),
                 (QStringList{QStringLiteral("c_1=春季报价"), QStringLiteral("c_2=面料克重")}));
        QCOMPARE(kit.history->archivedCount(), 0);
        QCOMPARE(kit.server.requestCount(), before);
    }

    void refusedArchiveStillToastsAndKeepsTheTile()
    {
        ServerHistoryKit kit;
        // The connection drops without any HTTP answer, unlike the refused rename, which gets a
        // status and a body.
        kit.server.enqueue("POST", QStringLiteral("/api/sse/conversations/c_1"), ServerReply::reset());
        kit.run(kit.history->archiveNow(QStringLiteral("c_1")));
        QCOMPARE(kit.posts("c_1").size(), 1);
        // The toast is the same as after a success, so only the tiles and the archived count tell
        // the two outcomes apart.
        QCOMPARE(kit.history->toastText(), QStringLiteral("任务已归档"));
        QCOMPARE(serverHistoryTiles(*kit.history),
                 (QStringList{QStringLiteral("c_1=春季报价"), QStringLiteral("c_2=面料克重")}));
        QCOMPARE(kit.history->archivedCount(), 0);
    }

    void restoreAnsweredAfterTheDialogOpenedAgainLeavesTheNewCopy()
    {
        ServerHistoryKit kit;
        // One reply for each archive: c_1 is archived twice, c_2 once. The restore needs none.
        for (const char* id : {"c_1", "c_2", "c_1"})
            kit.server.enqueue("POST", QStringLiteral("/api/sse/conversations/") + QString::fromLatin1(id),
                               serverHistoryEnvelope(Json::object()));
        kit.run(kit.history->archiveNow(QStringLiteral("c_1")));
        kit.run(kit.history->archiveNow(QStringLiteral("c_2")));
        kit.history->openArchivedDialog();
        // The restore is still saving when the dialog closes, the conversation is archived again
        // and the dialog opens anew.
        auto restore = kit.history->restoreNow(QStringLiteral("c_1"));
        // The restore's task is held, not awaited, so its end can fall after the dialog has
        // closed.
        kit.history->closeArchivedDialog();
        kit.run(kit.history->archiveNow(QStringLiteral("c_1")));
        kit.history->openArchivedDialog();
        QCOMPARE(kit.history->archivedEntries().size(), 2);
        // Had the finished restore removed c_1 from the reopened dialog, one entry would be left
        // instead of two.
        kit.run(std::move(restore));
        // The dialog opened after the restore began keeps its own copy whole.
        QCOMPARE(kit.history->archivedEntries().size(), 2);
        QCOMPARE(kit.history->archivedCount(), 2);
    }
};

// No GUI application is needed, since the history is driven as a plain object without a window.
QTEST_GUILESS_MAIN(TestDesktopHistoryServer)
#include "tst_desktop_history_server.moc"
