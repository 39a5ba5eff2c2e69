#include "net/customer/customer_user_center_client.h"
#include "net/identity/identity_service_token_fetcher.h"
#include "net/identity/quorlin_identity_api.h"
#include "net/im/im_client.h"
#include "net/im/im_room_channel.h"
#include "net/praxen/praxen_hub_client.h"
#include "net/signin/crm_sign_in_client.h"
#include "net/token/service_token_cache.h"
#include "records/artifact/artifact_records.h"
#include "records/devicehub/hub_envelope.h"
#include "records/hub/praxen_hub_credential.h"
#include "records/identity/login_result.h"
#include "records/im/im_errors.h"
#include "records/im/im_file_records.h"
#include "records/im/im_history.h"
#include "records/im/im_room_records.h"
#include "records/json_input.h"
#include "scoped_im_url_allow_lists.h"
#include "standin_services.h"
#include "test_wait.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <QCoroTask>

#include <memory>

using namespace vandrel;
using vandrel::standin::StandinServices;
using vandrel::testing::awaitTask;
using vandrel::testing::ScopedImUrlAllowLists;

namespace {

// The one pair that the sign-in tests expect to be accepted, both at the CRM sign-in and at the
// garment user centre. The refusal rows each change one half of it.
const QString kStandinPhone = QStringLiteral("13900000001");
const QString kStandinCode = QStringLiteral("246810");

} // namespace

// The stand-ins as the program meets them: its own sign-in, identity and IM clients, over TLS
// under the stand-ins' CA, decode every reply with the records they use against real servers.
class TestStandinServices : public QObject {
    Q_OBJECT

private:
    // Holds ca.pem, which start() has to have written before initTestCase reads it. Declared ahead
    // of m_services, so the directory outlasts the servers.
    QTemporaryDir m_dir;
    std::unique_ptr<StandinServices> m_services;

    // The captcha is requested before the login, in the order a user would follow. A refusal at
    // either step leaves as an exception, so a returned result means that both steps passed.
    LoginResult signIn()
    {
        const CrmSignInClient client(m_services->origin());
        awaitTask(client.sendCaptcha(kStandinPhone));
        return awaitTask(client.login(kStandinPhone, kStandinCode));
    }

    // An IM client of the signed-in demo identity, with its token cache.
    struct Messaging {
        // The client is given a raw pointer to this cache. Members are destroyed in reverse order,
        // so with the cache declared first the client goes before it. Moving the struct leaves the
        // cache at the same address. Keep the whole struct alive while the client is in use.
        std::unique_ptr<ServiceTokenCache> tokens;
        std::shared_ptr<ImClient> client;
    };
    Messaging messaging()
    {
        // Each call signs in again and builds its own identity API, token cache and client, so
        // tests share state on the servers but no client-side state.
        const LoginResult login = signIn();
        const StoredAppSession session = *StoredAppSession::fromLoginResult(login);
        auto identity =
            std::make_shared<const QuorlinIdentityApi>(session.appSession, session.identityApiUrl);
        Messaging result;
        result.tokens = sharedServiceTokenCache(identity, session.me);
        result.client = ImClient::bearer(m_services->origin() + QStringLiteral("/im"),
                                         RoomClientMetadata::fallback(), result.tokens.get());
        return result;
    }

    // Posts an empty body to a control endpoint and returns the HTTP status. With no answer within
    // ten seconds the status attribute is unset and converts to 0, so a caller's comparison with
    // 204 fails instead of hanging.
    int control(const QString& path)
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.post(
            QNetworkRequest(QUrl(m_services->origin() + QStringLiteral("/_standin/") + path)), QByteArray());
        [[maybe_unused]] const bool done =
            vandrel::testing::waitFor([reply] { return reply->isFinished(); }, std::chrono::seconds(10));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The reply is a child of the local network manager. It is deleted here, outside its own
        // signal handlers, before the manager goes out of scope.
        delete reply;
        return status;
    }

    // Reads a control endpoint with GET. The path may carry a query, as in
    // "im/messages?room_id=...". A body that does not parse comes back as a default Json, so the
    // caller's lookups are what notice it.
    Json controlState(const QString& path)
    {
        QNetworkAccessManager network;
        QNetworkReply* reply =
            network.get(QNetworkRequest(QUrl(m_services->origin() + QStringLiteral("/_standin/") + path)));
        [[maybe_unused]] const bool done =
            vandrel::testing::waitFor([reply] { return reply->isFinished(); }, std::chrono::seconds(10));
        const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(reply->readAll()));
        delete reply;
        return body.value_or(Json());
    }

    // Turns a refused recall into its error kind so that it can be compared in one line. A recall
    // that goes through returns unknown, which differs from the kinds the callers expect and so
    // fails their comparison. The room is fixed to the one that the recall test uses.
    static ImErrorKind recallRefusal(ImClient& client, qint64 messageId, const QString& requestId)
    {
        try {
            awaitTask(client.recallMessage(messageId, requestId, QStringLiteral("room-group-fabric")));
        } catch (const ImApiException& failure) {
            return failure.kind();
        }
        return ImErrorKind::unknown;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Port 0 lets the system choose a free port, so addresses must be taken from origin()
        // after the start. Other tests depend on these numbers: extraRooms adds to the room count,
        // groupHistory makes the group need several pages, and the 300 ms projection interval lets
        // the hub test see a second projection quickly.
        m_services = std::make_unique<StandinServices>(
            StandinServices::Options{.port = 0,
                                     .caFile = m_dir.filePath(QStringLiteral("ca.pem")),
                                     .extraRooms = 2,
                                     .groupHistory = 300,
                                     .hubProjectionEvery = std::chrono::milliseconds(300)});
        QString error;
        QVERIFY2(m_services->start(&error), qPrintable(error));
        // What a development build of the program does with the CA file.
        QFile ca(m_dir.filePath(QStringLiteral("ca.pem")));
        QVERIFY(ca.open(QIODevice::ReadOnly));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    void cleanupTestCase() { m_services.reset(); }

    // sendingFails tells which step has to refuse: a wrong code passes the captcha request and
    // fails at login, while another phone is already turned away at the captcha request.
    void signInRefusals_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("sendingFails");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong code") << kStandinPhone << QStringLiteral("000000") << false
                                    << QStringLiteral("验证码不正确或已过期");
        QTest::newRow("another phone")
            << QStringLiteral("13900000002") << kStandinCode << true << QStringLiteral("该手机号无法登录");
    }

    void signInRefusals()
    {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(bool, sendingFails);
        QFETCH(QString, message);
        const CrmSignInClient client(m_services->origin());
        // Both rows have to end in the catch block. If sending succeeds where it should fail, the
        // QVERIFY after it stops the row. If sending fails where it should succeed, the expected
        // message gives it away, because the two refusals are worded differently.
        try {
            awaitTask(client.sendCaptcha(phone));
            QVERIFY(!sendingFails);
            awaitTask(client.login(phone, code));
            QFAIL("signed in");
        } catch (const CrmSignInException& failure) {
            QCOMPARE(failure.statusCode(), 401);
            QCOMPARE(failure.message(), message);
        }
    }

    void demoAccountSignsInAndGetsTokens()
    {
        const LoginResult login = signIn();
        const std::optional<StoredAppSession> session = StoredAppSession::fromLoginResult(login);
        QVERIFY(session.has_value());
        QCOMPARE(session->me.principal.name.value_or(QString()), QStringLiteral("林晓"));
        const QuorlinIdentityApi identity(session->appSession, session->identityApiUrl);
        const Me me = awaitTask(identity.me());
        QCOMPARE(me.principal.sub, QStringLiteral("staff:1001"));
        // The cache gets its own copy of the identity API, and hands out a separate token for each
        // service name that it is asked for.
        const std::unique_ptr<ServiceTokenCache> tokens =
            sharedServiceTokenCache(std::make_shared<const QuorlinIdentityApi>(identity), me);
        const ServiceToken token = awaitTask(tokens->tokenFor(QStringLiteral("room-service")));
        QVERIFY(!token.accessToken.isEmpty());

        // A device hub team member as well: that workspace is what gives the rooms their file
        // cache. The hub address comes from the build, its ticket from the identity service.
        QVERIFY(me.capabilities.lumadeck);
        QVERIFY(login.me.capabilities.lumadeck);
        // The login reply carries no hub configuration, which is why nullopt is passed below and
        // the configuration has to be worked out from the identity alone.
        QVERIFY(!login.hubConfig.has_value());
        const std::optional<HubConfig> hub = lumadeckHubConfigFor(me, std::nullopt);
        QVERIFY(hub.has_value());
        // The hub knows the account by a different id from the principal: u-1001 here, staff:1001
        // above.
        QCOMPARE(hub->userId, QStringLiteral("u-1001"));
        const ServiceToken ticket = awaitTask(tokens->tokenFor(QStringLiteral("lumadeck-hub")));
        QVERIFY(ticket.accessToken.startsWith(QLatin1String("standin-")));
    }

    void roomsAndHistoryDecode()
    {
        Messaging im = messaging();
        const ImRoomListV2 list = awaitTask(im.client->roomListV2());
        QCOMPARE(list.rooms.size(), 5 + 2);
        QCOMPARE(list.rooms.at(0).roomTypeKind(), RoomTypeKind::direct);

        const ImHistoryPage direct = awaitTask(im.client->historyPaginate(list.rooms.at(0).roomId, 50));
        // The room's video plays from the stand-ins' port, as a development build allows.
        const ScopedImUrlAllowLists lists(ImUrlAllowLists(
            {QStringLiteral("127.0.0.1")}, QStringLiteral("127.0.0.1"), QUrl(m_services->origin()).port()));
        // Each message is reduced to one word so that content and order can be compared at once. A
        // file gives its MIME type, or "voice" for a voice message. Anything else gives its type
        // with suffixes, so a text that quotes another becomes "text+reply".
        QStringList kinds;
        for (const ImMessage& message : direct.messages) {
            if (message.msgType == QLatin1String("file")) {
                const std::optional<ImFileMeta> file =
                    ImFileMeta::fromContent(message.content.value_or(QString()));
                QVERIFY2(file.has_value(), qPrintable(message.content.value_or(QString())));
                kinds << (file->isVoice() ? QStringLiteral("voice") : file->mime);
            } else {
                kinds << message.msgType + (message.reply ? QStringLiteral("+reply") : QString())
                             + (message.recalled ? QStringLiteral("+recalled") : QString());
            }
        }
        QCOMPARE(kinds, QStringList({"video/quicktime", "text", "application/pdf", "image/png", "text",
                                     "text+reply", "voice", "text+recalled"}));

        // The group's long history pages back to its first message.
        const ImHistoryPage newest = awaitTask(im.client->historyPaginate(list.rooms.at(1).roomId, 100));
        QVERIFY(newest.hasMore);
        // The last argument is an exclusive upper bound on roomSeq. Asking for 100 messages before
        // 50 yields 1 to 49, which is 49 messages in ascending order, and nothing older remains,
        // so hasMore is false.
        const ImHistoryPage oldest =
            awaitTask(im.client->historyPaginate(list.rooms.at(1).roomId, 100, qint64(50)));
        QCOMPARE(oldest.messages.size(), 49);
        QCOMPARE(oldest.messages.first().roomSeq, 1);
        QVERIFY(!oldest.hasMore);
    }

    void agentAnswersAMention()
    {
        Messaging im = messaging();
        // Declared before the channel, whose callback holds a reference to it. When a failed check
        // returns early, the channel is destroyed first and cannot append to a dead list.
        QList<ImMessage> received;
        std::unique_ptr<ImRoomChannel> channel = im.client->openRoom(
            QStringLiteral("room-agent-fabric"), 2, [&received](const ImMessage& m) { received.append(m); },
            [](ImErrorKind) {});
        // The connection is made asynchronously, so sending has to wait until the channel reports
        // that it is up.
        QVERIFY(vandrel::testing::waitFor([&] { return channel->connected(); }, std::chrono::seconds(20)));
        // The mention travels as a kind and an id beside the text, which itself holds only the
        // agent's display name.
        const ImMention agent{.kind = ImMention::kAgentKind, .id = QStringLiteral("fabric-helper")};
        QVERIFY(channel->send(QStringLiteral("@面料助手 有现货吗"), QStringLiteral("corr-1"), {agent},
                              std::nullopt, std::nullopt));
        // Waits for a decodable agent message and not for a number of messages, since the sender's
        // own message comes back through the same callback.
        QVERIFY(vandrel::testing::waitFor(
            [&] {
                return std::any_of(received.cbegin(), received.cend(), [](const ImMessage& m) {
                    return m.msgType == QLatin1String("agent") && m.decodedAgentText().has_value();
                });
            },
            std::chrono::seconds(20)));
        // The channel also delivers what this client sent, recognisable by its correlation id. The
        // iterator is used up before close() is awaited, because an append during that wait could
        // reallocate the list.
        const auto echo = std::find_if(received.cbegin(), received.cend(), [](const ImMessage& m) {
            return m.corrId == QStringLiteral("corr-1");
        });
        QVERIFY(echo != received.cend());
        QCOMPARE(echo->senderPrincipal.value_or(QString()), QStringLiteral("staff:1001"));
        awaitTask(channel->close());
    }

    // The profile card's signature: kept normalised and read back; a blank one clears it.
    void profileSignatureIsKept()
    {
        Messaging im = messaging();
        QVERIFY(!awaitTask(im.client->profileGet()).signature);
        const std::optional<QString> kept(QStringLiteral("专做女装批发"));
        // The call returns the signature as stored: two spaces in front and one behind are gone.
        // Three spaces alone, further down, normalise to no signature, which also leaves the
        // profile as this test found it.
        QCOMPARE(awaitTask(im.client->profileSignatureSet(QStringLiteral("  专做女装批发 "))), kept);
        QCOMPARE(awaitTask(im.client->profileGet()).signature, kept);
        QCOMPARE(awaitTask(im.client->profileSignatureSet(QStringLiteral("   "))), std::optional<QString>());
        QVERIFY(!awaitTask(im.client->profileGet()).signature);
    }

    // A recall as the IM service answers it: the sender's own message is taken back, announced
    // live by a system message, served recalled by the history from then on; the same request
    // again is a replay; anyone else's message, an unknown one and a request id reused for another
    // message are refused. Every request lands in the record the end-to-end scenarios read.
    void recallTakesBackOnlyTheSendersMessage()
    {
        Messaging im = messaging();
        const QString roomId = QStringLiteral("room-group-fabric");
        // The page is ascending, so its last message is the newest. It is kept to find another
        // person's message further down.
        const ImHistoryPage before = awaitTask(im.client->historyPaginate(roomId, 200));
        QList<ImMessage> received;
        std::unique_ptr<ImRoomChannel> channel = im.client->openRoom(
            roomId, before.messages.last().roomSeq, [&received](const ImMessage& m) { received.append(m); },
            [](ImErrorKind) {});
        QVERIFY(vandrel::testing::waitFor([&] { return channel->connected(); }, std::chrono::seconds(20)));
        QVERIFY(channel->send(QStringLiteral("色卡明天寄出"), QStringLiteral("corr-recall"), {}, std::nullopt,
                              std::nullopt));
        QVERIFY(vandrel::testing::waitFor([&] { return !received.isEmpty(); }, std::chrono::seconds(20)));
        // Opening the channel at the newest roomSeq means that no older message is delivered, so
        // the first arrival is the one just sent. Taking it out leaves the list empty, and the
        // next wait then stands for the recall notice alone.
        const ImMessage sent = received.takeFirst();
        QCOMPARE(sent.corrId.value_or(QString()), QStringLiteral("corr-recall"));
        const qint64 id = sent.msgId.value_or(0);
        // The record grows for as long as the servers run, so this test notes where its own
        // entries begin and does not assume an empty record.
        const qsizetype recordedBefore =
            controlState(QStringLiteral("im/state")).at("recall_requests").size();

        const ImMessageRecallResult result =
            awaitTask(im.client->recallMessage(id, QStringLiteral("mobile-recall-1-1"), roomId));
        QCOMPARE(result.roomId, roomId);
        QCOMPARE(result.messageId, id);
        QCOMPARE(result.roomSeq, sent.roomSeq);
        QVERIFY(result.recalled);
        QVERIFY(!result.replayed);
        // The notice takes the next place in the room: for a message at 301 it would be 302. This
        // holds because nothing else is posted to the room in between.
        QCOMPARE(result.systemRoomSeq, sent.roomSeq + 1);
        QVERIFY(result.message && result.message->recalled);
        QCOMPARE(result.message->recalled->actorPrincipal, QStringLiteral("staff:1001"));

        // The room hears of it through the system message that announces the recall.
        QVERIFY(vandrel::testing::waitFor([&] { return !received.isEmpty(); }, std::chrono::seconds(20)));
        const ImMessage notice = received.takeFirst();
        QCOMPARE(notice.roomSeq, result.systemRoomSeq);
        QCOMPARE(notice.msgType, QStringLiteral("system"));
        QVERIFY(notice.system.recall && notice.system.recall->valid());
        QCOMPARE(notice.system.recall->targetMessageId, id);
        QCOMPARE(notice.system.recall->targetRoomSeq, sent.roomSeq);
        // The sender and the person recalling are both staff:1001, so this is not a recall by
        // someone else.
        QVERIFY(!notice.system.recall->byOther());

        // The history serves the message recalled, in its place, and the notice after it.
        const ImHistoryPage after = awaitTask(im.client->historyPaginate(roomId, 2));
        QCOMPARE(after.messages.size(), 2);
        QCOMPARE(after.messages.at(0).msgId, std::optional<qint64>(id));
        QVERIFY(after.messages.at(0).recalled);
        QCOMPARE(after.messages.at(0).recalled->senderPrincipal, QStringLiteral("staff:1001"));
        QVERIFY(after.messages.at(1).system.recall);

        // The same request again: a replay with the same answer, and nothing announced again.
        const ImMessageRecallResult replay =
            awaitTask(im.client->recallMessage(id, QStringLiteral("mobile-recall-1-1"), roomId));
        // The message id and the request id both match the first call, so the stored outcome comes
        // back, with the same notice position and replayed now set.
        QVERIFY(replay.recalled && replay.replayed);
        QCOMPARE(replay.systemRoomSeq, result.systemRoomSeq);

        // Refusals, each with the kind the room page words.
        const auto chenOf = [](const ImHistoryPage& page) {
            return std::find_if(page.messages.cbegin(), page.messages.cend(), [](const ImMessage& m) {
                return m.content.value_or(QString()).startsWith(QStringLiteral("这周的布料到货了"));
            });
        };
        QVERIFY(chenOf(before) != before.messages.cend());
        const qint64 othersId = chenOf(before)->msgId.value_or(0);
        QCOMPARE(chenOf(before)->senderPrincipal.value_or(QString()), QStringLiteral("staff:1003"));
        // The first two refusals use fresh request ids, so the message itself decides the outcome.
        // The order of the three calls is also the order of the statuses checked below.
        QCOMPARE(recallRefusal(*im.client, othersId, QStringLiteral("mobile-recall-2-2")),
                 ImErrorKind::capabilityDenied);
        QCOMPARE(recallRefusal(*im.client, 987654, QStringLiteral("mobile-recall-3-3")),
                 ImErrorKind::notFound);
        // The same message was refused as capabilityDenied under a fresh id. With the id of the
        // earlier recall the answer is a conflict instead, so a reused id is detected before
        // ownership is considered.
        QCOMPARE(recallRefusal(*im.client, othersId, QStringLiteral("mobile-recall-1-1")),
                 ImErrorKind::requestPayloadConflict);
        // Gives a stray notice time to arrive before the list is checked. Nothing was taken from
        // the list since the first notice, so this covers the replay as well as the refusals.
        QTest::qWait(100);
        QVERIFY(received.isEmpty());
        const ImHistoryPage last = awaitTask(im.client->historyPaginate(roomId, 200));
        QVERIFY(chenOf(last) != last.messages.cend() && !chenOf(last)->recalled);

        const Json recorded = controlState(QStringLiteral("im/state")).at("recall_requests");
        // Five requests: the recall, its replay and three refusals. With 2 entries recorded
        // before, the new ones would be at indexes 2 to 6.
        QCOMPARE(qsizetype(recorded.size()), recordedBefore + 5);
        QList<int> statuses;
        for (std::size_t i = std::size_t(recordedBefore); i < recorded.size(); ++i)
            statuses.append(recorded.at(i).at("status").get<int>());
        QCOMPARE(statuses, (QList<int>{200, 200, 403, 404, 409}));
        const Json& first = recorded.at(std::size_t(recordedBefore));
        QCOMPARE(first.at("message_id").get<qint64>(), id);
        QCOMPARE(first.at("room_id").get<std::string>(), roomId.toStdString());
        QCOMPARE(first.at("request_id").get<std::string>(), std::string("mobile-recall-1-1"));
        // Looks at the room through the control endpoint, so the recall is confirmed on the
        // servers' side without the client's decoding. Here recalled is a plain boolean, whereas
        // the client's message carries a record of it.
        const Json transcript = controlState(QStringLiteral("im/messages?room_id=") + roomId);
        QVERIFY(std::any_of(transcript.begin(), transcript.end(), [id](const Json& message) {
            return message.at("msg_id").get<qint64>() == id && message.at("recalled").get<bool>();
        }));
        awaitTask(channel->close());
    }

    void faultsTheControlSwitches()
    {
        Messaging im = messaging();
        std::unique_ptr<ImRoomChannel> channel = im.client->openRoom(
            QStringLiteral("room-group-fabric"), 0, [](const ImMessage&) {}, [](ImErrorKind) {});
        QVERIFY(vandrel::testing::waitFor([&] { return channel->connected(); }, std::chrono::seconds(20)));
        int drops = 0;
        // Connected only after the channel is up, so the first connection is not seen. Only
        // changes to down are counted.
        connect(channel.get(), &ImRoomChannel::connectedChanged, this,
                [&drops](bool up) { drops += up ? 0 : 1; });

        // A dropped socket: the channel sees it go and comes back by itself.
        QCOMPARE(control(QStringLiteral("im/drop-sockets")), 204);
        // The drop has to be seen before waiting for the reconnect. Straight after the control
        // call the channel may still report the old socket as connected, and the next wait would
        // pass without any reconnect.
        QVERIFY(vandrel::testing::waitFor([&] { return drops == 1; }, std::chrono::seconds(20)));
        QVERIFY(vandrel::testing::waitFor([&] { return channel->connected(); }, std::chrono::seconds(30)));

        // The service down: calls fail as unavailable until it is up again.
        QCOMPARE(control(QStringLiteral("im/down")), 204);
        try {
            awaitTask(im.client->roomListV2());
            QFAIL("the service answered while down");
        } catch (const ImApiException& failure) {
            QCOMPARE(failure.status().value_or(0), 503);
        }
        // Later tests use the same servers, so the service is switched on again. The seven rooms,
        // 5 + 2 as before, show that its data outlasted the outage.
        QCOMPARE(control(QStringLiteral("im/up")), 204);
        QCOMPARE(awaitTask(im.client->roomListV2()).rooms.size(), 7);
        awaitTask(channel->close());
    }

    // The garment tab: the demo phone and code sign in at the user centre, whose one wholesale
    // tenant binds the session.
    void garmentSignInReachesTheWholesaleTenant()
    {
        const CustomerUserCenterClient client(m_services->origin() + QStringLiteral("/confc/"));
        awaitTask(client.sendCaptcha(kStandinPhone));
        const CustomerSession session = awaitTask(client.login(kStandinPhone, kStandinCode));
        const QList<CustomerTenant> tenants = awaitTask(client.accessibleTenants(session));
        QCOMPARE(tenants.size(), 1);
        QCOMPARE(tenants.first().businessProduct(), std::optional(CustomerBusinessProduct::pellumWholesale));
        // Selecting a tenant returns a new session and leaves the first one as it was. Only the
        // returned one is checked for the tenant and a cid, and it is the one to log out with.
        const CustomerSession bound = awaitTask(client.selectTenant(session, tenants.first().tenantId));
        QCOMPARE(bound.tenantId, std::optional<qint64>(tenants.first().tenantId));
        QVERIFY(bound.cid.has_value());
        awaitTask(client.logout(bound));
        try {
            awaitTask(client.login(kStandinPhone, QStringLiteral("000000")));
            QFAIL("a wrong code signed in");
        } catch (const CustomerApiException& failure) {
            QCOMPARE(failure.kind(), CustomerApiFailureKind::unauthorized);
        }
    }

    // The device hub takes the hello of a ticket it issued and turns any other away the way the
    // hub does, so the program treats it as a rejected sign-in. An admitted client hears the
    // workspace's projection (begin and end, no device) at once and again and again after, so
    // its watchdog never takes the quiet link for dead.
    void deviceHubChecksTheHello_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("refused");
        QTest::newRow("issued ticket") << QStringLiteral("standin-lumadeck-hub-1") << false;
        QTest::newRow("foreign ticket") << QStringLiteral("someone-else") << true;
    }

    void deviceHubChecksTheHello()
    {
        QFETCH(QString, token);
        QFETCH(bool, refused);
        QWebSocket socket;
        QStringList frames;
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [&frames](const QString& text) { frames.append(text); });
        QUrl url(m_services->origin());
        url.setScheme(QStringLiteral("wss"));
        url.setPath(QStringLiteral("/ws"));
        socket.open(url);
        QVERIFY(vandrel::testing::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        // The hello names user u1, not the account's u-1001, and the issued ticket is still
        // admitted, so admission here does not depend on that field matching the account.
        socket.sendTextMessage(
            QStringLiteral(R"({"device_id":"vandrel-desktop","kind":"hello","seq":0,"ts":1,)"
                           R"("payload":{"role":"client","token":"%1","user_id":"u1"}})")
                .arg(token));
        // Refused, it closes (however long a busy machine takes); let in, it stays open a while.
        const bool closed = vandrel::testing::waitFor(
            [&] { return socket.state() == QAbstractSocket::UnconnectedState; },
            refused ? vandrel::testing::kDefaultWaitBound : std::chrono::seconds(2));
        // A row that expects to be let in spends the full two seconds here, since the wait ends
        // early only on a disconnect. Projections already arrive during that time.
        QCOMPARE(closed, refused);
        if (refused) {
            QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
            QCOMPARE(socket.closeReason(), QStringLiteral("unauthorized"));
            // A refused client gets no frame at all before the close, so nothing of the workspace
            // reaches it.
            QVERIFY(frames.isEmpty());
            return;
        }
        // Two whole projections: the first at the hello, the next one later.
        QVERIFY(vandrel::testing::waitFor([&] { return frames.size() >= 4; }, std::chrono::seconds(20)));
        QList<Envelope> envelopes;
        for (int i = 0; i < 4; ++i)
            envelopes.append(Envelope::parseFrame(frames.at(i)));
        for (int i = 0; i < 4; ++i) {
            const Envelope& envelope = envelopes.at(i);
            QCOMPARE(envelope.kind,
                     QString::fromLatin1(i % 2 == 0 ? hubkind::kProjectionBegin : hubkind::kProjectionEnd));
            QVERIFY(envelope.deviceId.isEmpty());
            // The sequence has to rise strictly but may skip numbers. The first frame has no
            // predecessor, and the i == 0 test keeps the index from going below zero.
            QVERIFY(i == 0 || envelope.seq > envelopes.at(i - 1).seq);
            // The lookup gives a pointer, so presence and type are checked before the value is
            // read. projectionOf below dereferences without checking and relies on this loop
            // having passed for all four frames.
            const Json* projection = envelope.payloadField("projection_id");
            QVERIFY(projection && projection->is_number_integer() && projection->get<qint64>() > 0);
        }
        const auto projectionOf = [&](int i) {
            return envelopes.at(i).payloadField("projection_id")->get<qint64>();
        };
        // Frames 0 and 1 share one projection id and frames 2 and 3 another, so an end can be
        // matched to its begin and a repeat told from the one before.
        QCOMPARE(projectionOf(1), projectionOf(0));
        QCOMPARE(projectionOf(3), projectionOf(2));
        QVERIFY(projectionOf(2) != projectionOf(0));
    }

    // The CRM assistant: a question over the Praxen Hub is answered by events of its turn, the
    // message carrying one artifact, and the conversation is kept.
    void praxenAnswersWithAnArtifact()
    {
        // The Praxen Hub listens on a port of its own, so its address is built from praxenPort()
        // and not from origin().
        const PraxenHubCredential credential = PraxenHubCredential::create(
            QStringLiteral("wss://127.0.0.1:%1/ws").arg(m_services->praxenPort()),
            QStringLiteral("vandrel-desktop"), QStringLiteral("standin-praxen-hub-1"),
            QStringLiteral("instance-1"), QStringLiteral("1001"));
        PraxenHubClient client(credential);
        QList<PraxenHubEvent> events;
        connect(&client, &PraxenHubClient::eventReceived, this,
                [&events](const PraxenHubEvent& event) { events.append(event); });
        // The handler is connected first and the subscription is in place before the question goes
        // out, so that no event of the turn can be missed.
        awaitTask(client.ensureEventSubscription());

        Json question = Json::object();
        question["conversation_id"] = "conv-1";
        question["text"] = "夏天卖什么面料？";
        question["content_format"] = "text";
        question["client_message_id"] = "msg:1";
        // The result says only that the command was accepted. The answer itself comes separately
        // as events.
        const PraxenHubCommandResult sent =
            awaitTask(client.request(QStringLiteral("praxen_chat_send"), question));
        QVERIFY(sent.ok);
        // The turn ends with "done", so once that is the last event the message must already be in
        // the list.
        QVERIFY(vandrel::testing::waitFor(
            [&] { return !events.isEmpty() && events.last().event == QLatin1String("done"); },
            std::chrono::seconds(20)));
        const auto message = std::find_if(events.cbegin(), events.cend(), [](const PraxenHubEvent& e) {
            return e.event == QLatin1String("message");
        });
        QVERIFY(message != events.cend());
        // The turn id is derived from the client message id, with the colon replaced: msg:1 gives
        // turn_lumadeck_msg_1.
        QCOMPARE(message->turnId.value_or(QString()), QStringLiteral("turn_lumadeck_msg_1"));
        const Json& answer = message->data->at("message");
        QVERIFY(!answer.at("content").get<std::string>().empty());
        QCOMPARE(ArtifactDescriptorV1::decodeList(answer.at("artifacts")).size(), 1);

        Json list = Json::object();
        list["limit"] = 50;
        const PraxenHubCommandResult conversations =
            awaitTask(client.request(QStringLiteral("praxen_chat_conversation_list"), list));
        QVERIFY(conversations.ok);
        // The servers keep conversations while they run. The count is exactly one because this is
        // the only test that asks a question.
        QCOMPARE(conversations.data.at("conversations").size(), 1u);
        awaitTask(client.close());
    }
};

// Test functions run in the order in which they are declared. The class lives in a source file, so
// the moc output has to be included after it for its slots and signals to link.
QTEST_MAIN(TestStandinServices)
#include "tst_standin_services.moc"
