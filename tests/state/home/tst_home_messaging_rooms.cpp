// Rooms of the home page's messaging session over the loopback IM service: ensured rooms open
// in the desktop workspace with fully wired controllers (uploads to the document service, the
// identity's file cache, the managed artifact cards), a second open reuses the controller, the
// agent direct chat of a member card, the forward targets, live messages of the user's own, and
// the download and save of a managed artifact.

#include "home_messaging_fixture.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "net/artifact/io_artifact_content_transport.h"
#include "state/artifact/artifact_transfer_controller.h"
#include "state/artifact/artifact_transfer_test_support.h"
#include "state/artifact/managed_artifact_cache.h"
#include "state/filecache/im_file_actions.h"
#include "state/filecache/im_file_cache.h"
#include "state/home/home_room_resources.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/room/room_chat_controller.h"

#include "../../net/upload/doc_upload_test_rig.h"
#include "fake_https_server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::homeim;
using namespace std::chrono_literals;

namespace {

// Runs the home page's messaging session against local fake servers and checks what a user would
// notice: the selected room, its controller, the notices and the saved bytes. A test builds a
// RoomsKit, loads a room list into the session, queues the next list reply and then opens a room
// through the wiring. From the room's controller it reaches HomeRoomResources, which gives the
// artifact cards, downloads and previews. Server replies are queued before the step that asks for
// them, and background results are polled with waitFor.
const QByteArray kRoomArtifactBytes = QByteArray("quarterly-figures-").repeated(40);

// The save panel: answers the scripted path and keeps the suggested names.
class RecordingSaveDesktop final : public ImFileDesktop {
public:
    // Left empty, the panel behaves as if the user cancelled it. A test that expects a saved file
    // sets a path here before starting the download.
    std::optional<QString> answer;
    QStringList suggested;

    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString suggestedName) override
    {
        suggested.append(suggestedName);
        co_return answer;
    }
    bool openUrl(const QUrl&) override { return false; }
    QCoro::Task<bool> showInFileManager(QString) override { co_return false; }
};

// The session with room uploads, a file cache, a document service and artifacts behind it.
struct RoomsKit {
    // Members are built in this order and destroyed in reverse. The file cache is made from
    // cacheDir and registry, so both stand before it. The messaging kit comes last because its
    // source callbacks reach back into the other members, so the session goes away while the
    // servers, registry and cache still exist.
    DocUploadRig docs;
    FakeHttpsServer content;
    ActivityRegistry registry;
    QTemporaryDir cacheDir;
    std::unique_ptr<ImFileCache> fileCache;
    std::shared_ptr<RecordingSaveDesktop> desktop = std::make_shared<RecordingSaveDesktop>();
    HomeMessagingKit kit;

    // The flag decides whether the client metadata lists the managed file capability. With false
    // the list is empty, and the rooms are then expected to have neither a preview controller nor
    // an artifact card. The callbacks capture this object's address, so it must stay in place for
    // as long as the session can call them.
    explicit RoomsKit(bool managedFiles = true)
        : fileCache(std::make_unique<ImFileCache>(
            cacheDir.path(), PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, kSelf),
            registry))
        , kit([this, managedFiles](HomeMessagingSources& sources) {
            sources.metadata = RoomClientMetadata::create(
                7, managedFiles ? QStringList{RoomClientMetadata::kManagedFileReadV2} : QStringList(),
                QStringLiteral("1.4.2"));
            sources.makeUploadClients = [this]() {
                return RoomUploadClients::over(std::make_shared<DocUploadClient>(docs.settings()),
                                               VodUploadClient::production(registry));
            };
            // Hands out a plain pointer while the kit keeps ownership. The tests compare this
            // address with the cache the room reports, so returning a second cache on the same
            // folder would not do.
            sources.imFileCache = [this]() { return fileCache.get(); };
            sources.fileDesktop = desktop;
            // Keeps the access, cache and context the session supplies and replaces only the
            // transport, which gets the client configuration of the local content server.
            // Downloads therefore run through the real transfer controller but end at the fake
            // server.
            sources.artifactTransferFactory = [this](std::shared_ptr<ArtifactAccess> access,
                                                     std::shared_ptr<ManagedArtifactCache> cache,
                                                     ArtifactTransferContext context) {
                return std::make_unique<ArtifactTransferController>(
                    std::move(access), registry, std::move(cache), std::move(context),
                    std::make_shared<IoArtifactContentTransport>(content.clientConfiguration()));
            };
        })
    {
        // The three document servers answer alike: a request to the upload path is stored as
        // doc-9, and any other path gets the resolve reply. An upload therefore succeeds whichever
        // of them is asked.
        for (int index = 0; index < 3; ++index) {
            docs.server(index).setHandler([](const FakeHttpServer::Request& request) {
                return request.path == kDocUploadPath ? docStoredReply("doc-9") : docResolvedReply();
            });
        }
    }

    // Needs a session that is already set up, because client, workspace and store are read from
    // the wiring at the moment of the call. The identity epoch is also the current one, so the
    // open counts as a step of the present session. The result is false when the room could not be
    // opened.
    bool open(const QString& roomId)
    {
        return awaitTask(kit.wiring->openEnsuredImRoom(kit.wiring->client(), kit.wiring->workspace(),
                                                       kit.identity.identityEpoch, roomId,
                                                       kit.wiring->store()));
    }
    // Runs the workspace's queue through, so the controller of the selection is made.
    RoomChatController* selectedController()
    {
        // Passes the workspace its own current state, so nothing is switched on or off. Awaiting
        // the call is the point: without it the controller could be read before the selection has
        // been worked through.
        awaitTask(kit.wiring->workspace()->setActive(kit.wiring->workspace()->isActive()));
        return kit.wiring->workspace()->roomController();
    }

    // The service resolves the room's artifact to the content server.
    void serveArtifact(const QString& roomId, const QString& artifactId)
    {
        const QString path = QStringLiteral("/artifact/content/tok-") + artifactId;
        content.setFallback("GET", path, FakeHttpServer::Reply::text(200, kRoomArtifactBytes, "image/png"));
        kit.service.http.setHandler([this, roomId, artifactId, path](const FakeHttpServer::Request& request) {
            // Parsing is told not to throw, so a malformed body becomes a discarded value. The
            // is_object test has to come before the lookups, since value() throws on anything that
            // is not an object. Bad input thus ends in the 404 reply.
            const Json body = Json::parse(request.body.toStdString(), nullptr, false);
            if (request.path != QStringLiteral("/im/artifact.resolve") || !body.is_object()
                || body.value("room_id", std::string()) != roomId.toStdString()
                || body.value("artifact_id", std::string()) != artifactId.toStdString())
                return FakeHttpServer::Reply::json(404,
                                                   Json{{"error", "gone"}, {"code", "ARTIFACT_UNAVAILABLE"}});
            Json answer = Json::object();
            answer["schema_version"] = 1;
            answer["state"] = "ready";
            answer["artifact_id"] = artifactId.toStdString();
            // The purpose is echoed from the request, so the same handler serves a download and a
            // preview. A request without one is answered as a download.
            answer["purpose"] = body.value("purpose", std::string("download"));
            answer["access_url"] = content.url(path).toString().toStdString();
            answer["expires_at"] = "2030-01-01T00:00:00Z";
            answer["representation"] = "original";
            answer["content_type"] = "image/png";
            // The length must match the body served by the content server. The text has 18
            // characters and is repeated 40 times, which gives 720 bytes.
            answer["content_length"] = kRoomArtifactBytes.size();
            answer["etag"] = nullptr;
            answer["supports_range"] = false;
            return FakeHttpServer::Reply::json(200, answer);
        });
    }
};

// The id doubles as the title, so a check on either can use the same string. Room type, scene and
// phase keep their defaults, and the forward target test relies on such a room counting as a
// group.
ListedRoom groupRoom(const char* id, qint64 lastSeq = 3)
{
    return ListedRoom{.id = q(id), .title = q(id), .lastSeq = lastSeq};
}

// Turns a task with a result into one without, writing the result through the pointer. The
// function is taken by value so that it lives in the coroutine frame until the open has finished.
// The caller must keep the bool alive for as long, which it does by awaiting the task.
QCoro::Task<> openThenClose(std::function<QCoro::Task<bool>()> open, bool* opened)
{
    *opened = co_await open();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for its namesake. The test body runs once per row with its own RoomsKit, so no session, queued
// reply or notice carries over from one row to the next.
class TestHomeMessagingRooms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ensuredRoomsOpenWiredControllers_data()
    {
        QTest::addColumn<bool>("managedFiles");
        QTest::newRow("service reads managed files") << true;
        QTest::newRow("service without managed files") << false;
    }

    void ensuredRoomsOpenWiredControllers()
    {
        QFETCH(bool, managedFiles);
        RoomsKit rooms(managedFiles);
        rooms.kit.setUpLoaded({groupRoom("r1"), groupRoom("r2")});
        // A further list reply is queued before every open in these tests, on top of the one used
        // to load the session. The opened room must appear in it, otherwise the open gives false,
        // as the test for a room not yet listed shows.
        rooms.kit.enqueueList({groupRoom("r1"), groupRoom("r2")});
        QVERIFY(rooms.open(q("r1")));
        RoomChatController* controller = rooms.selectedController();
        QVERIFY(controller);
        QCOMPARE(controller->roomId(), q("r1"));
        QCOMPARE(controller->myPrincipal(), std::optional<QString>(kSelf));

        HomeRoomResources* resources = HomeRoomResources::of(controller);
        QVERIFY(resources);
        QVERIFY(resources->fileCache());
        QCOMPARE(resources->fileCache()->cache(), rooms.fileCache.get());
        QCOMPARE(resources->previewController() != nullptr, managedFiles);
        const ArtifactDescriptorV1 descriptor = transferTestDescriptor(q("art-1"), kRoomArtifactBytes);
        const std::optional<ManagedArtifactCard> card = resources->managedArtifactCard(descriptor);
        QCOMPARE(card.has_value(), managedFiles);
        // The row without managed files has no card, so the details may only be read when one
        // exists. The preview is still absent here because no artifact has been opened yet.
        if (card) {
            QCOMPARE(card->key, QStringLiteral("artifact-file-card-art-1"));
            QVERIFY(card->previewable);
            QVERIFY(card->downloadable);
            QVERIFY(!card->preview);
            QCOMPARE(card->download.phase, ArtifactDownloadPhase::idle);
        }

        // The second open of the room keeps its controller.
        rooms.kit.enqueueList({groupRoom("r1"), groupRoom("r2")});
        QVERIFY(rooms.open(q("r1")));
        // Compares addresses, not room ids. A fresh controller for r1 would have the same id but
        // would have lost the state of the first one.
        QCOMPARE(rooms.selectedController(), controller);

        // Files go up through the session's uploads to the document service.
        const QString path = rooms.docs.writeFile(QStringLiteral("报价.pdf"), QByteArray(256, 'q'));
        QVERIFY(controller->sendFile(LocalFile{.path = path,
                                               .name = QStringLiteral("报价.pdf"),
                                               .size = 256,
                                               .mime = QStringLiteral("application/pdf")}));
        // A true result from sendFile does not mean the upload has ended, so the test waits until
        // the first document server has counted it.
        QVERIFY(waitFor([&rooms]() { return rooms.docs.uploadsTo(0) == 1; }));

        // Another room retires the first.
        rooms.kit.enqueueList({groupRoom("r1"), groupRoom("r2")});
        // The guarded pointer has to be taken while the controller is still alive. It turns null
        // when the object is destroyed, whereas the plain pointer would dangle after r2 opens. The
        // check polls, so a deletion that is put off to the event loop is also accepted.
        QPointer<RoomChatController> first(controller);
        QVERIFY(rooms.open(q("r2")));
        QCOMPARE(rooms.selectedController()->roomId(), q("r2"));
        QVERIFY(waitFor([&first]() { return !first; }));
    }

    void anEnsuredRoomTheListDoesNotShowYet()
    {
        RoomsKit rooms;
        rooms.kit.setUpLoaded({groupRoom("r1")});
        rooms.kit.enqueueList({groupRoom("r1")});
        // The list still holds only r1, so the open fails without an error: it returns false,
        // shows one notice for four seconds and selects nothing.
        QVERIFY(!rooms.open(q("new-room")));
        QCOMPARE(rooms.kit.notices,
                 (QList<std::pair<QString, std::chrono::milliseconds>>{
                     {QStringLiteral("会话已创建，列表刷新后即可进入"), std::chrono::milliseconds(4000)}}));
        QVERIFY(!rooms.kit.wiring->workspace()->selected());
    }

    void aHiddenRoomComesBackBeforeItOpens_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("shown again") << false;
        QTest::newRow("the service refuses") << true;
    }

    // Showing the room again is attempted once and is not a condition for opening it. When the
    // service refuses with a 500, the user gets one failure notice and the room opens all the
    // same.
    void aHiddenRoomComesBackBeforeItOpens()
    {
        QFETCH(bool, refused);
        RoomsKit rooms;
        ListedRoom hidden = groupRoom("r1");
        hidden.hidden = true;
        rooms.kit.setUpLoaded({hidden});
        rooms.kit.service.http.enqueue(
            "POST", QStringLiteral("/im/room.setting"),
            refused
                ? HomeReply::json(500, Json{{"error", "boom"}, {"code", "INTERNAL"}})
                : HomeReply::json(
                    200,
                    Json{{"room_id", "r1"}, {"pinned_at", nullptr}, {"muted", false}, {"hidden", false}}));
        // The next list shows r1 as visible in both rows, so the refused row differs only in the
        // reply to the setting request.
        rooms.kit.enqueueList({groupRoom("r1")});
        QVERIFY(rooms.open(q("r1")));
        const QList<Json> settings = rooms.kit.service.postedTo(QStringLiteral("/room.setting"));
        QCOMPARE(settings.size(), 1);
        // The fallback is true, so a request that leaves the field out fails the comparison
        // instead of passing as false.
        QCOMPARE(settings.front().value("hidden", true), false);
        QCOMPARE(rooms.kit.notices.size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(rooms.kit.notices.front().first, QStringLiteral("操作失败，请重试"));
        QCOMPARE(rooms.kit.wiring->workspace()->selected()->roomId, q("r1"));
    }

    // An empty failure marks the row that must succeed; the others hold the exact text of the
    // expected StateError. The blank agent is refused before the service is asked, while the blank
    // room id is found only in the reply.
    void agentDirectChats_data()
    {
        QTest::addColumn<QString>("agentId");
        QTest::addColumn<QString>("answeredRoom");
        QTest::addColumn<bool>("identityChanges");
        QTest::addColumn<QString>("failure");
        QTest::newRow("opens") << "stock-helper"
                               << "ad-1" << false << QString();
        QTest::newRow("blank agent") << "  "
                                     << "ad-1" << false << "agent direct is unavailable";
        QTest::newRow("no room id") << "stock-helper"
                                    << " " << false << "agent.direct.ensure returned no room id";
        QTest::newRow("identity changed meanwhile")
            << "stock-helper"
            << "ad-1" << true << "identity changed while preparing agent direct";
    }

    void agentDirectChats()
    {
        QFETCH(QString, agentId);
        QFETCH(QString, answeredRoom);
        QFETCH(bool, identityChanges);
        QFETCH(QString, failure);
        RoomsKit rooms;
        rooms.kit.setUpLoaded({groupRoom("r1")});
        // Queued for all rows, although the blank agent never uses it. The room id comes from the
        // row, so a single space stands for a reply without a usable id.
        rooms.kit.service.enqueuePost(
            QStringLiteral("/agent.direct.ensure"),
            Json{{"room", Json{{"room_id", answeredRoom.toStdString()}}}, {"agent_membership_epoch", 1}});
        if (identityChanges) {
            // The sign-out raises the epoch while the service is asked.
            QObject::connect(&rooms.kit.service.http, &FakeHttpServer::requestReceived, &rooms.kit.service,
                             [&rooms](const FakeHttpServer::Request& request) {
                                 if (request.path.endsWith(QStringLiteral("/agent.direct.ensure")))
                                     ++rooms.kit.identity.identityEpoch;
                             });
        }
        // Both outcomes are checked in full. If a row that should fail returns normally, the
        // QVERIFY2 stops it. If the successful row throws, the error text is compared with an
        // empty string and fails.
        try {
            const RoomAgentDirectPrepared prepared =
                awaitTask(rooms.kit.wiring->prepareAgentDirectChat(agentId));
            QVERIFY2(failure.isEmpty(), "a failure was expected");
            QCOMPARE(prepared.roomId, answeredRoom);
            // The prepared open looks for the room in the list like any other, so the new direct
            // chat has to be in the next reply beside r1.
            ListedRoom direct = groupRoom("ad-1");
            direct.roomType = QStringLiteral("direct");
            direct.scene = QStringLiteral("agent");
            rooms.kit.enqueueList({groupRoom("r1"), direct});
            bool opened = false;
            awaitTask(openThenClose(prepared.open, &opened));
            QVERIFY(opened);
            QCOMPARE(rooms.selectedController()->roomId(), q("ad-1"));
        } catch (const StateError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), failure);
            QVERIFY(!rooms.kit.wiring->workspace()->selected());
        }
        // Counted after both outcomes. An agent id of two spaces trims to nothing and must cause
        // no request; stock-helper causes exactly one, even when the preparation fails later.
        const qsizetype asked = rooms.kit.service.postedTo(QStringLiteral("/agent.direct.ensure")).size();
        QCOMPARE(asked, agentId.trimmed().isEmpty() ? 0 : 1);
    }

    void forwardTargetsFollowTheList()
    {
        RoomsKit rooms;
        // The title is only spaces, not empty, so the fallback to the id must treat blank text as
        // missing.
        ListedRoom direct{.id = q("d1"),
                          .title = q("  "),
                          .lastSeq = 2,
                          .roomType = q("direct"),
                          .scene = q("chat"),
                          .peerAvatarUrl = q("https://cdn.example.com/p.png")};
        ListedRoom disbanded = groupRoom("gone");
        disbanded.phase = q("disbanded");
        rooms.kit.setUpLoaded({groupRoom("r1"), direct, disbanded});
        ImStore* store = rooms.kit.wiring->store();
        const QList<RoomForwardTarget> targets = rooms.kit.wiring->forwardTargetsFromStore(store);
        // Three rooms were loaded, but the disbanded one is no target. The two that remain keep
        // the order of the list, which the indexed checks below depend on.
        QCOMPARE(targets.size(), 2);
        QCOMPARE(targets[0].roomId, q("r1"));
        QCOMPARE(targets[0].title, q("r1"));
        QVERIFY(targets[0].isGroup);
        QVERIFY(!targets[0].photoUrl);
        // A direct room without a title goes by its id, with its peer's picture.
        QCOMPARE(targets[1].roomId, q("d1"));
        QCOMPARE(targets[1].title, q("d1"));
        QVERIFY(!targets[1].isGroup);
        QCOMPARE(targets[1].photoUrl, std::optional<QString>(q("https://cdn.example.com/p.png")));

        // A store of an older session gives nothing.
        awaitTask(rooms.kit.wiring->teardown(false));
        // The new session is loaded with r1 as well, so the empty result below comes from the
        // store being an old one and not from a lack of rooms.
        rooms.kit.signIn(kSelf);
        rooms.kit.setUpLoaded({groupRoom("r1")});
        QVERIFY(rooms.kit.wiring->forwardTargetsFromStore(store).isEmpty());
    }

    // What the user sends from anywhere reads the room up to it; what others send does not.
    void ownLiveMessagesReadTheRoom()
    {
        RoomsKit rooms;
        rooms.kit.setUpLoaded({groupRoom("r1", 9)});
        // The ticket and the read replies must be ready before the room is opened and the
        // workspace activated, because the live connection and the read reports follow from those
        // steps.
        rooms.kit.service.http.enqueue(
            "POST", QStringLiteral("/im/ws.ticket"),
            HomeReply::json(200, Json{{"ticket", "t-1"}, {"expires_in_seconds", 60}}));
        rooms.kit.service.answerReads();
        rooms.kit.enqueueList({groupRoom("r1", 9)});
        QVERIFY(rooms.open(q("r1")));
        awaitTask(rooms.kit.wiring->workspace()->setActive(true));
        // A frame sent before the client has connected would reach nobody, so the test waits for
        // the connection first.
        QVERIFY(rooms.kit.service.ws.waitForConnections(1));
        ImStore* store = rooms.kit.wiring->store();
        // Taken after the open, which may itself have moved the cursor. The check further down
        // needs only that it stays where it was.
        const qint64 before = store->readCursorOf(q("r1"));

        // Builds one live text message in r1. The message id is ten times the sequence number, so
        // 10 gives 100 and 11 gives 110, and the two frames are not taken for duplicates.
        const auto frame = [](qint64 seq, const char* sender) {
            const Json block{{"room_seq", seq},    {"msg_id", seq * 10},
                             {"room_id", "r1"},    {"sender_principal", sender},
                             {"msg_type", "text"}, {"content", "hi"}};
            return QString::fromStdString(Json{{"type", "message"}, {"block", block}}.dump());
        };
        rooms.kit.service.ws.sendText(frame(10, "staff:8"));
        // Waiting for the last sequence to reach 10 proves that the other person's message has
        // arrived. Without this, the unchanged cursor would prove nothing, since the frame might
        // still be on its way.
        QVERIFY(waitFor([store]() { return store->summaryOf(q("r1"))->lastSeq == 10; }));
        QCOMPARE(store->readCursorOf(q("r1")), before);
        rooms.kit.service.ws.sendText(frame(11, "staff:7"));
        // The user's own message 11 moves the cursor to 11 and so covers message 10 as well, which
        // had been left unread.
        QVERIFY(waitFor([store]() { return store->readCursorOf(q("r1")) == 11; }));
    }

    void managedArtifactsDownloadAndSave_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("notice");
        // The columns are the name from the descriptor, whether the panel returns a path, the name
        // the panel must be offered, and the notice shown at the end.
        QTest::newRow("saved") << "季度报表.png" << true << "季度报表.png"
                               << "文件已保存";
        QTest::newRow("save panel cancelled") << "季度报表.png" << false << "季度报表.png"
                                              << "未保存文件";
        // The server's name is only a suggestion: folders and steps out of them never reach the
        // save panel.
        QTest::newRow("name with folders") << "../../.config/autostart/run.png" << true << "run.png"
                                           << "文件已保存";
        // Backslashes count as separators too, so only evil.png is left of this name whatever the
        // platform's own separator is.
        QTest::newRow("name with backslashes") << "..\\..\\evil.png" << true << "evil.png"
                                               << "文件已保存";
    }

    void managedArtifactsDownloadAndSave()
    {
        QFETCH(QString, name);
        QFETCH(bool, saved);
        RoomsKit rooms;
        rooms.kit.setUpLoaded({groupRoom("r1")});
        rooms.kit.enqueueList({groupRoom("r1")});
        QVERIFY(rooms.open(q("r1")));
        HomeRoomResources* resources = HomeRoomResources::of(rooms.selectedController());
        QVERIFY(resources && resources->previewController());
        rooms.serveArtifact(q("r1"), q("art-7"));
        ArtifactDescriptorV1 descriptor = transferTestDescriptor(q("art-7"), kRoomArtifactBytes);
        descriptor.name = name;
        QTemporaryDir target;
        // The chosen path deliberately differs from the suggested name, so the file check shows
        // that the user's choice decides where the bytes go.
        if (saved)
            rooms.desktop->answer = target.filePath(QStringLiteral("chosen.png"));

        awaitTask(resources->downloadManagedArtifact(descriptor));
        // value(0) gives an empty string when the panel was never asked, so the comparison fails
        // cleanly instead of reading past the end. QTEST compares with the named column of the
        // current row.
        QTEST(rooms.desktop->suggested.value(0), "suggested");
        QCOMPARE(rooms.kit.notices.size(), 1);
        QTEST(rooms.kit.notices.front().first, "notice");
        QCOMPARE(rooms.kit.notices.front().second, std::chrono::milliseconds(4000));
        if (saved) {
            QFile file(target.filePath(QStringLiteral("chosen.png")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kRoomArtifactBytes);
        }
        const std::optional<ManagedArtifactCard> card = resources->managedArtifactCard(descriptor);
        QVERIFY(card);
        // The phase is ready in the cancelled row too. Cancelling the panel only skips writing the
        // file; the download itself has already succeeded.
        QCOMPARE(card->download.phase, ArtifactDownloadPhase::ready);
        // Not the selected artifact: no preview state of its own.
        QVERIFY(!card->preview);
    }

    void aFailedArtifactDownloadSaysSo()
    {
        RoomsKit rooms;
        rooms.kit.setUpLoaded({groupRoom("r1")});
        rooms.kit.enqueueList({groupRoom("r1")});
        QVERIFY(rooms.open(q("r1")));
        HomeRoomResources* resources = HomeRoomResources::of(rooms.selectedController());
        // Only the artifact called other resolves, so the request for art-7 gets the 404. The
        // download must then stop before the save panel and leave a single failure notice.
        rooms.serveArtifact(q("r1"), q("other"));
        awaitTask(resources->downloadManagedArtifact(transferTestDescriptor(q("art-7"), kRoomArtifactBytes)));
        QVERIFY(rooms.desktop->suggested.isEmpty());
        QCOMPARE(rooms.kit.notices.size(), 1);
        QCOMPARE(rooms.kit.notices.front().first, QStringLiteral("下载失败，请检查权限或网络后重试"));
    }

    void theSelectedArtifactShowsItsPreview()
    {
        RoomsKit rooms;
        rooms.kit.setUpLoaded({groupRoom("r1")});
        rooms.kit.enqueueList({groupRoom("r1")});
        QVERIFY(rooms.open(q("r1")));
        HomeRoomResources* resources = HomeRoomResources::of(rooms.selectedController());
        rooms.serveArtifact(q("r1"), q("art-7"));
        const ArtifactDescriptorV1 shown = transferTestDescriptor(q("art-7"), kRoomArtifactBytes);
        const ArtifactDescriptorV1 other = transferTestDescriptor(q("art-8"), kRoomArtifactBytes);
        awaitTask(resources->openManagedArtifact(shown));
        // Checked before the phase is read, since the preview is optional. The card of art-8 is
        // asked at the same time to show that a preview belongs to the opened artifact alone.
        QVERIFY(resources->managedArtifactCard(shown)->preview);
        QCOMPARE(resources->managedArtifactCard(shown)->preview->phase, ArtifactPreviewPhase::directReady);
        QVERIFY(!resources->managedArtifactCard(other)->preview);
        // Closing another artifact's page leaves the preview; closing its own ends it.
        resources->closeManagedArtifact(q("art-8"));
        QVERIFY(resources->previewController()->selected());
        resources->closeManagedArtifact(q("art-7"));
        QVERIFY(!resources->previewController()->selected());
    }
};

// Provides the main function, with an application object and the event loop support that the
// awaited tasks need. The moc include after it is required because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_MAIN(TestHomeMessagingRooms)
#include "tst_home_messaging_rooms.moc"
