// Adding, removing and dressing agents of an open room over the loopback IM service.
#include "records/im/im_agent_records.h"
#include "room_commands_test_support.h"
#include "test_metatypes.h"

#include <QTest>

// Lets an ImAgent be carried in a QVariant, which the "agent" column of a test table needs. The
// macro has to stand at global scope, ahead of the namespaces and of the first addColumn that uses
// the type.
Q_DECLARE_METATYPE(vandrel::ImAgent)

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

const QString kAgentAdd = QStringLiteral("/agent.room.add");
const QString kAgentRemove = QStringLiteral("/agent.room.remove");
const QString kAgentAvatar = QStringLiteral("/agent.room.avatar.set");
// Read with GET, unlike the three command paths above. The tests count the reads of it to see
// whether a command refreshed the roster.
const QString kAgentMembers = QStringLiteral("/member.list");

// The tests only check that a result came back, so the numbers in these answers are not compared
// with anything.
const Json kAgentAddAnswer{{"agent_membership_epoch", 1}, {"join_seq", 12}};
const Json kAgentRemoveAnswer{{"removed", true}, {"leave_seq", 13}};
// The answer names agent x, yet oneAvatarChangePerAgentAtATime also gives it to a change for agent
// y: that test looks at whether a result arrived, not at its fields.
const Json kAgentAvatarAnswer{
    {"room_id", "r1"},     {"agent_id", "x"},      {"effective_avatar_url", nullptr},
    {"customized", false}, {"profile_version", 4}, {"system_room_seq", 14},
    {"replayed", false}};

// The defaults describe an agent that may be added. An empty id or shared = false each make one
// that addAgent turns down.
ImAgent sharedAgent(const QString& id = QStringLiteral("x"), bool shared = true)
{
    return ImAgent{.agentId = id,
                   .displayName = QStringLiteral("助手"),
                   .avatarUrl = std::nullopt,
                   .runtimeKind = QStringLiteral("hosted"),
                   .shared = shared,
                   .visibilityVersion = 1};
}

// The caller is the room's owner in each view built here, so canRemove alone decides whether a
// test has the right to remove agents. The room sees the view only when it is opened with governed
// = true.
Json agentCmdsView(bool canRemove)
{
    return Json{{"schema_version", 1},
                {"room_id", "r1"},
                {"room_type", "group"},
                {"phase", "active"},
                {"ownership", {{"owner_principal", "staff:me"}, {"owner_version", 2}}},
                {"caller", {{"principal", "staff:me"}, {"group_role", "owner"}, {"membership_epoch", 3}}},
                {"capabilities", {{"can_view_members", true}, {"can_remove_members", canRemove}}},
                {"members", Json::array()}};
}

// The agent's epoch is 4 while staff:me keeps the default 3, so a removal that sends 4 can only
// have taken it from the agent's own row.
const Json kAgentCmdsMembers = Json::array({cmdsListed("staff:me"), cmdsListed("agent:x", "agent", 4)});

ImMember agentMemberOf(const RoomChatController& room, const QString& principal)
{
    for (const ImMember& member : room.members()) {
        if (member.principal == principal)
            return member;
    }
    // An unknown principal gives a default-made member instead of failing here, so a misspelt
    // principal shows up only in the checks that follow the command.
    return ImMember{};
}

// A body without the key, or with a value that is not a string, makes the JSON library throw,
// which is no quiet empty id.
QString agentRequestIdOf(const Json& body)
{
    return QString::fromStdString(body.at("client_request_id").get<std::string>());
}

// An upload failure as the upload clients raise them.
class AgentCmdsUploadFailure : public std::runtime_error, public ImUploadFailure {
public:
    // The what() text is the same for all codes. Only code() tells failures apart, and
    // serviceFailureText in scriptAgentUploads picks its message by it.
    explicit AgentCmdsUploadFailure(QString code)
        : std::runtime_error("upload failed")
        , m_code(std::move(code))
    {
    }
    QString code() const override { return m_code; }
    std::optional<QString> stage() const override { return std::nullopt; }
    bool ambiguous() const override { return false; }
    QString safeDiagnostic() const override { return QStringLiteral("code=") + m_code; }

private:
    QString m_code;
};

// What the document service was asked to store, and how it answers.
struct AgentCmdsUploads {
    // One entry for each upload, as path|name|mime, for example "/tmp/a.png|a.png|image/png".
    QStringList calls;
    // When set, each upload throws a failure with this code; when empty, each one succeeds with
    // the same document.
    std::optional<QString> failureCode;
};

// The parameters are taken by value because a coroutine keeps its own copies in its frame.
// References could dangle if the task outlived the caller's arguments.
QCoro::Task<InlineImageUpload> agentCmdsUpload(std::shared_ptr<AgentCmdsUploads> script, QString path,
                                               QString name, QString mime)
{
    // Recorded before the failure is raised, so a failing upload is counted as a call too.
    script->calls.append(path + QLatin1Char('|') + name + QLatin1Char('|') + mime);
    if (script->failureCode)
        throw AgentCmdsUploadFailure(*script->failureCode);
    co_return InlineImageUpload{QStringLiteral("doc-1"), QStringLiteral("https://docs.example/avatar.png")};
}

// Has to run before the fixture's open(): make() copies f.uploads into the room's setup, and legs
// set later would not reach the room.
void scriptAgentUploads(CmdsRoomFixture& f, const std::shared_ptr<AgentCmdsUploads>& script)
{
    f.uploads.docUpload = [script](QString path, QString name, QString mime, RoomUploadLegs::Progress,
                                   std::optional<ImUploadCancelToken>) {
        return agentCmdsUpload(script, std::move(path), std::move(name), std::move(mime));
    };
    // Turns an upload exception into the text the room shows as its agent error. Only the
    // too-large code has a text here; other failures, and exceptions that carry no upload failure,
    // give nullopt.
    f.uploads.serviceFailureText = [](const std::exception& error) -> std::optional<QString> {
        const ImUploadFailure* failure = ImUploadFailure::of(error);
        if (failure && failure->code() == QLatin1String("doc_upload_too_large"))
            return QStringLiteral("文件超过 100MB 上限");
        return std::nullopt;
    };
}

} // namespace

// Each test builds its own CmdsRoomFixture, with its own service, clock and room, so the tests
// share no state and may run in any order. The usual course is to script the service, open the
// room, run a command, then look at the bodies the service received.
class TstRoomAgentCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row breaks one condition of an add and leaves the others met.
    void anAddThatMayNotRunSendsNothing_data()
    {
        QTest::addColumn<ImAgent>("agent");
        QTest::addColumn<bool>("membersFail");

        QTest::newRow("not shared") << sharedAgent(QStringLiteral("x"), false) << false;
        QTest::newRow("no agent id") << sharedAgent(QString()) << false;
        QTest::newRow("member list not loaded") << sharedAgent() << true;
    }

    void anAddThatMayNotRunSendsNothing()
    {
        QFETCH(ImAgent, agent);
        QFETCH(bool, membersFail);
        CmdsRoomFixture f;
        // Queued before open(), because attaching the room is what reads the member list; this
        // refusal answers that read.
        if (membersFail)
            f.service.enqueueRefusal("GET", kAgentMembers, 500, QString());
        f.open(Json::array(), kAgentCmdsMembers);
        // Confirms the row's setup, so that the refused add below is not refused for another
        // reason.
        QCOMPARE(f.room->membersLoaded(), !membersFail);

        // An add that may not run ends with an empty result. It does not throw and leaves no agent
        // error behind.
        QCOMPARE(awaitTask(f.room->addAgent(agent)), std::optional<ImAgentRoomAddResult>());
        QCOMPARE(f.posted(kAgentAdd), 0);
        QVERIFY(!f.room->agentError());
    }

    void anAddRetriedAfterANetworkFailureIsTheSameRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("handedIn");

        QTest::newRow("minted") << std::optional<QString>();
        QTest::newRow("handed in by the picker") << std::optional<QString>(QStringLiteral("picker-7"));
    }

    // Three adds of the same agent: the first is lost, the second succeeds, the third follows a
    // success. Their request ids must run A, A, B, so the service can recognise the retry as the
    // same request.
    void anAddRetriedAfterANetworkFailureIsTheSameRequest()
    {
        QFETCH(std::optional<QString>, handedIn);
        CmdsRoomFixture f;
        f.open(Json::array(), kAgentCmdsMembers);
        // Replies are used in the order they are queued: the first POST hangs, the next two
        // succeed.
        f.service.enqueueReply("POST", kAgentAdd, Reply::hang());
        f.service.enqueuePost(kAgentAdd, kAgentAddAnswer);
        f.service.enqueuePost(kAgentAdd, kAgentAddAnswer);

        // The task starts running at once and is deliberately not awaited yet: it cannot end until
        // expireHungPost moves the fake clock past the request time-out.
        QCoro::Task<std::optional<ImAgentRoomAddResult>> lost = f.room->addAgent(sharedAgent(), handedIn);
        QVERIFY(f.expireHungPost(kAgentAdd, 1));
        const std::optional<ImApiException> failure = imFailureOf(std::move(lost));
        QVERIFY(failure && failure->kind() == ImErrorKind::network);
        QCOMPARE(f.room->agentError(), std::optional<QString>(QStringLiteral("网络不可用，请检查网络")));

        const int rosterReads = f.read(kAgentMembers);
        // No id is handed in this time, even in the picker row, so the id of the lost add must
        // have been remembered by the room.
        QVERIFY(awaitTask(f.room->addAgent(sharedAgent())).has_value());
        QVERIFY(!f.room->agentError());
        // A successful add reads the member list once more; the count was taken after the lost
        // add, so it covers the retry alone.
        QCOMPARE(f.read(kAgentMembers), rosterReads + 1);

        QVERIFY(awaitTask(f.room->addAgent(sharedAgent())).has_value());
        const QList<Json> bodies = f.service.postedTo(kAgentAdd);
        QCOMPARE(bodies.size(), 3);
        QCOMPARE(bodies[0].at("room_id").get<std::string>(), std::string("r1"));
        QCOMPARE(bodies[0].at("agent_id").get<std::string>(), std::string("x"));
        if (handedIn)
            QCOMPARE(agentRequestIdOf(bodies[0]), *handedIn);
        else
            QVERIFY(agentRequestIdOf(bodies[0]).startsWith(QStringLiteral("mobile-agent-add-")));
        QCOMPARE(agentRequestIdOf(bodies[1]), agentRequestIdOf(bodies[0]));
        // After a success the next add of the agent is a new request.
        QVERIFY(agentRequestIdOf(bodies[2]) != agentRequestIdOf(bodies[0]));
        QVERIFY(agentRequestIdOf(bodies[2]).startsWith(QStringLiteral("mobile-agent-add-")));
    }

    void aRemovalSendsTheHeldEpochAndRefreshesTheRoster()
    {
        CmdsRoomFixture f;
        f.open(Json::array(), kAgentCmdsMembers, true, agentCmdsView(true));
        QVERIFY(f.room->canRemoveAgents());
        f.service.enqueuePost(kAgentRemove, kAgentRemoveAnswer);
        // Taken after open(), so the reads made while attaching do not count.
        const int rosterReads = f.read(kAgentMembers);

        QVERIFY(
            awaitTask(f.room->removeAgent(agentMemberOf(*f.room, QStringLiteral("agent:x")))).has_value());

        // The principal "agent:x" goes out as the bare id "x", and the epoch is the one held in
        // the member list, 4.
        const Json body = f.service.postedTo(kAgentRemove).first();
        QCOMPARE(body.at("agent_id").get<std::string>(), std::string("x"));
        QCOMPARE(body.at("expected_membership_epoch").get<qint64>(), 4);
        QCOMPARE(f.read(kAgentMembers), rosterReads + 1);
    }

    // The rows are a missing right, a listed member who is not an agent, and a roster read still
    // under way.
    void aRemovalThatMayNotRunSendsNothing_data()
    {
        QTest::addColumn<bool>("canRemove");
        QTest::addColumn<QString>("principal");
        QTest::addColumn<bool>("duringRefresh");

        QTest::newRow("without the right") << false << QStringLiteral("agent:x") << false;
        QTest::newRow("not an agent") << true << QStringLiteral("staff:me") << false;
        QTest::newRow("while the roster refreshes") << true << QStringLiteral("agent:x") << true;
    }

    void aRemovalThatMayNotRunSendsNothing()
    {
        QFETCH(bool, canRemove);
        QFETCH(QString, principal);
        QFETCH(bool, duringRefresh);
        CmdsRoomFixture f;
        f.open(Json::array(), kAgentCmdsMembers, true, agentCmdsView(canRemove));
        // Declared outside the if so that the running refresh stays alive until it is awaited at
        // the end of the test.
        std::optional<QCoro::Task<>> refresh;
        if (duringRefresh) {
            // The reply is held for 500 ms of the fake clock, which stands still, so the refresh
            // is still open when the removal is tried.
            f.service.enqueueReply("GET", kAgentMembers,
                                   Reply::json(200, kAgentCmdsMembers).withInitialDelay(500ms));
            refresh.emplace(f.room->refreshRoster());
            QVERIFY(f.room->rosterRefreshing());
        }

        QCOMPARE(awaitTask(f.room->removeAgent(agentMemberOf(*f.room, principal))),
                 std::optional<ImAgentRoomRemoveResult>());
        QCOMPARE(f.posted(kAgentRemove), 0);
        if (refresh) {
            // The second read is the refresh, after the one made by open(). It must reach the
            // service before the clock moves, or its delay would start after the advance and never
            // run out.
            QVERIFY(waitFor([&] { return f.read(kAgentMembers) >= 2; }));
            f.clock.advance(500ms);
            awaitTask(std::move(*refresh));
            // With the refresh done the right is there, so the refusal above came from the refresh
            // alone.
            QVERIFY(f.room->canRemoveAgents());
        }
    }

    void aConflictingRemovalRefreshesTheRosterBeforeItIsThrown()
    {
        CmdsRoomFixture f;
        f.open(Json::array(), kAgentCmdsMembers, true, agentCmdsView(true));
        f.service.enqueueReply("POST", kAgentRemove, Reply::json(409, Json{{"error", "epoch moved"}}));
        const int rosterReads = f.read(kAgentMembers);

        const std::optional<ImApiException> failure =
            imFailureOf(f.room->removeAgent(agentMemberOf(*f.room, QStringLiteral("agent:x"))));

        QVERIFY(failure && failure->kind() == ImErrorKind::conflict);
        // The reread has already happened when the caller gets the exception, so a caller that
        // tries again works from the new epoch.
        QCOMPARE(f.read(kAgentMembers), rosterReads + 1);
        QVERIFY(!f.room->rosterRefreshing());
        // A fresh member list clears the command's error again.
        QVERIFY(!f.room->agentError());
    }

    void theAvatarModeFollowsTheFile_data()
    {
        QTest::addColumn<bool>("withFile");

        QTest::newRow("restore the default") << false;
        QTest::newRow("a custom picture") << true;
    }

    void theAvatarModeFollowsTheFile()
    {
        QFETCH(bool, withFile);
        CmdsRoomFixture f;
        auto script = std::make_shared<AgentCmdsUploads>();
        // Ahead of open(), which hands the upload legs to the room.
        scriptAgentUploads(f, script);
        f.open(Json::array(), kAgentCmdsMembers);
        f.service.enqueuePost(kAgentAvatar, kAgentAvatarAnswer);
        std::optional<LocalFile> file;
        if (withFile)
            file = LocalFile{.path = QStringLiteral("/tmp/a.png"),
                             .name = QStringLiteral("a.png"),
                             .size = 10,
                             .mime = QStringLiteral("image/png")};

        QVERIFY(awaitTask(f.room->setAgentAvatar(QStringLiteral("x"), 3, file)).has_value());

        const Json body = f.service.postedTo(kAgentAvatar).first();
        QCOMPARE(body.at("mode").get<std::string>(), std::string(withFile ? "custom" : "default"));
        // In default mode the avatar_url key is left out altogether, not sent as null.
        QCOMPARE(body.contains("avatar_url"), withFile);
        if (withFile) {
            QCOMPARE(body.at("avatar_url").get<std::string>(),
                     std::string("https://docs.example/avatar.png"));
            QCOMPARE(script->calls, QStringList{QStringLiteral("/tmp/a.png|a.png|image/png")});
        } else {
            QVERIFY(script->calls.isEmpty());
        }
        QCOMPARE(body.at("expected_version").get<qint64>(), 3);
        QVERIFY(agentRequestIdOf(body).startsWith(QStringLiteral("mobile-agent-avatar-")));
        // The in-flight mark has to be cleared after the change, or the agent could not be given
        // another picture.
        QVERIFY(!f.room->isAgentAvatarInFlight(QStringLiteral("x")));
    }

    // While a change for x is held back, a second one for x is refused, one for y goes through,
    // and one for z is refused for its negative version. That makes two POSTs out of four calls.
    void oneAvatarChangePerAgentAtATime()
    {
        CmdsRoomFixture f;
        f.open(Json::array(), kAgentCmdsMembers);
        f.service.enqueueReply("POST", kAgentAvatar,
                               Reply::json(200, kAgentAvatarAnswer).withInitialDelay(500ms));
        f.service.enqueuePost(kAgentAvatar, kAgentAvatarAnswer);
        QCoro::Task<std::optional<ImAgentRoomAvatarResult>> first =
            f.room->setAgentAvatar(QStringLiteral("x"), 3);
        QVERIFY(f.room->isAgentAvatarInFlight(QStringLiteral("x")));
        // The first POST has to arrive before y's is sent, since replies go out in queue order and
        // the delayed one is meant for x.
        QVERIFY(f.waitForPosts(kAgentAvatar, 1));

        QCOMPARE(awaitTask(f.room->setAgentAvatar(QStringLiteral("x"), 3)),
                 std::optional<ImAgentRoomAvatarResult>());
        // Version 0 is valid; the limit lies between it and the -1 tried next.
        QVERIFY(awaitTask(f.room->setAgentAvatar(QStringLiteral("y"), 0)).has_value());
        QCOMPARE(awaitTask(f.room->setAgentAvatar(QStringLiteral("z"), -1)),
                 std::optional<ImAgentRoomAvatarResult>());

        QVERIFY(f.waitForPosts(kAgentAvatar, 2));
        f.clock.advance(500ms);
        QVERIFY(awaitTask(std::move(first)).has_value());
        // Counted again after everything has ended, so a refused call that was merely postponed
        // would show up here.
        QCOMPARE(f.posted(kAgentAvatar), 2);
        QVERIFY(!f.room->isAgentAvatarInFlight(QStringLiteral("x")));
    }

    void aFailedAvatarUploadSendsNothing()
    {
        CmdsRoomFixture f;
        auto script = std::make_shared<AgentCmdsUploads>();
        // The failure comes from the script, not from the file, whose size is only 10.
        script->failureCode = QStringLiteral("doc_upload_too_large");
        scriptAgentUploads(f, script);
        f.open(Json::array(), kAgentCmdsMembers);

        bool thrown = false;
        try {
            awaitTask(f.room->setAgentAvatar(QStringLiteral("x"), 3,
                                             LocalFile{.path = QStringLiteral("/tmp/big.png"),
                                                       .name = QStringLiteral("big.png"),
                                                       .size = 10,
                                                       .mime = QStringLiteral("image/png")}));
        } catch (const AgentCmdsUploadFailure& failure) {
            // The exception reaches the caller with its own type and code, not wrapped in an
            // ImApiException.
            thrown = failure.code() == QLatin1String("doc_upload_too_large");
        }
        QVERIFY(thrown);
        // The text is the one serviceFailureText gives for this code.
        QCOMPARE(f.room->agentError(), std::optional<QString>(QStringLiteral("文件超过 100MB 上限")));
        QCOMPARE(f.posted(kAgentAvatar), 0);
        QVERIFY(!f.room->isAgentAvatarInFlight(QStringLiteral("x")));
    }

    void aConflictingAvatarRefreshesTheRosterBeforeItIsThrown()
    {
        CmdsRoomFixture f;
        f.open(Json::array(), kAgentCmdsMembers);
        // A 409 is what the client reports as a conflict, here for a stale profile version. Unlike
        // the removal test, this needs no management view.
        f.service.enqueueReply("POST", kAgentAvatar, Reply::json(409, Json{{"error", "version moved"}}));
        const int rosterReads = f.read(kAgentMembers);

        const std::optional<ImApiException> failure =
            imFailureOf(f.room->setAgentAvatar(QStringLiteral("x"), 3));

        QVERIFY(failure && failure->kind() == ImErrorKind::conflict);
        QCOMPARE(f.read(kAgentMembers), rosterReads + 1);
    }
};

// Runs each private slot as a test, with a slot named like it plus _data supplying its rows. The
// moc include has to follow because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TstRoomAgentCommands)
#include "tst_room_agent_commands.moc"
