// The room list's backfills and settings against the loopback IM service: previews picked from
// "/history.paginate" pages by a bounded set of workers, avatar tiles from "/member.list", and
// pin, mute and hide requests whose late answers and failures are settled by revision.
#include "im_store_test_support.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

// Used both to set up answers and to count requests, so a test that counts looks at the same path
// it has answered.
const QString kHistoryPath = QStringLiteral("/im/history.paginate");
const QString kSettingPath = QStringLiteral("/im/room.setting");

// A message of a history page: a text by `sender` unless `extra` says otherwise.
Json backfillMessage(qint64 seq, const char* sender = "staff:8", const Json& extra = Json::object())
{
    // `msg_id` is kept apart from `room_seq` (seq 10 has id 1010), so code that took one for the
    // other would give a visibly different number in the expected previews.
    Json json{{"room_seq", seq},
              {"msg_id", 1000 + seq},
              {"msg_type", "text"},
              {"sender_principal", sender},
              {"sender_role", "team"},
              {"created_at", "2026-03-14T10:00:00Z"},
              {"content", "第" + std::to_string(seq) + "条消息"}};
    // Keys are replaced whole, not merged: an `extra` holding `msg_type` or `content` takes the
    // place of the default, and keys the default lacks are added.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
    return json;
}

// The messages go out in the order given, so a test can also list an older message before a newer
// one. `has_more` is false: the page stands for all the history there is.
Json backfillPage(const QList<Json>& messages)
{
    Json list = Json::array();
    for (const Json& message : messages)
        list.push_back(message);
    return Json{{"messages", list}, {"has_more", false}};
}

// Status 0 is an active member; the tests pass 1 or 2 for one who is not. The avatar address is
// made from the name, so an expected tile can be written down from the name alone.
Json backfillMember(const char* principal, const char* name, int status = 0, const char* role = "team")
{
    return Json{{"principal", principal},
                {"role", role},
                {"status", status},
                {"display_name_snapshot", name},
                {"avatar_url", std::string("https://img.example.com/") + name + ".png"}};
}

// Reads "synced/message text sender mentionsMe". With no text and no sender the two spaces around
// the text stay, as in "10/10  - false". The last three values go in through one `arg` call, so a
// percent sign in a message text is not taken for a placeholder.
QString backfillPreviewText(const ImStore::Preview& preview)
{
    return QStringLiteral("%1/%2 %3 %4 %5")
        .arg(preview.syncedSeq)
        .arg(preview.messageSeq)
        .arg(preview.text, preview.senderPrincipal.value_or(q("-")),
             preview.mentionsMe ? q("true") : q("false"));
}

// The whole state of r1 as the service would answer it. Without a `pinnedAt` the key is sent as
// null, not left out, which is how the answer says "not pinned".
Json settingReply(std::optional<const char*> pinnedAt, bool muted = false, bool hidden = false)
{
    return Json{{"room_id", "r1"},
                {"pinned_at", pinnedAt ? Json(*pinnedAt) : Json(nullptr)},
                {"muted", muted},
                {"hidden", hidden}};
}

// The last seq is 10, so a history page or live message with seq 10 is the newest of the room, and
// seq 11 is news to it.
QList<ListedRoom> settingRooms() { return {ListedRoom{.id = q("r1"), .title = q("面料群"), .lastSeq = 10}}; }

} // namespace

// Each test builds its own StoreKit, with its own loopback server, clock and store, so nothing
// carries over between tests or data rows. Delayed answers wait for the kit's clock: a test starts
// a task, waits until the server has the request, then advances the clock to choose which answer
// lands first. Qt Test pairs a `_data` slot with its test by name, so the two must be renamed
// together.
class TestImStoreBackfills : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewsRunFourAtOnceNewestFirst();
    void previewFromTheNewestMessage_data();
    void previewFromTheNewestMessage();
    void aSenderIsNamedByTheMemberListed_data();
    void aSenderIsNamedByTheMemberListed();
    void aLiveMessageDuringTheBackfillWins();
    void aRecalledNewestMessageShowsThePlaceholder_data();
    void aRecalledNewestMessageShowsThePlaceholder();
    void avatarTilesAndSenderLabels();
    void aFailedBackfillIsAskedAgainByTheNextRefresh_data();
    void aFailedBackfillIsAskedAgainByTheNextRefresh();
    void aChangedAgentProfileFetchesTheTilesAgain();
    void aRoomShownAgainGetsItsPreview();
    void aLateAnswerOfAnOlderPinIsIgnored();
    void aFailedSettingPutsBackOnlyItsField();
    void anOlderHideFailingAfterAnUnhideChangesNothing();
    void hidingAHiddenRoomAsksNothing();
};

void TestImStoreBackfills::previewsRunFourAtOnceNewestFirst()
{
    StoreKit kit;
    QList<ListedRoom> rooms;
    for (int i = 0; i < 10; ++i) {
        // The times run from 09:10 for g0 to 09:19 for g9, so g9 is the newest room and g6 to g9
        // are the first four.
        rooms.append(ListedRoom{.id = QStringLiteral("g%1").arg(i),
                                .title = QStringLiteral("群%1").arg(i),
                                .lastSeq = 5,
                                .updatedAt = QStringLiteral("2026-03-14T09:%1:00Z").arg(10 + i)});
    }
    // A fallback answers however many requests come, while an enqueued reply serves one. The delay
    // holds each answer until the clock moves, which keeps the requests of a round in flight
    // together long enough to be counted.
    kit.server.setFallback(
        "GET", kHistoryPath,
        FakeHttpServer::Reply::json(200, backfillPage({backfillMessage(5)})).withInitialDelay(1s));
    kit.enqueueList(rooms);
    // Not awaited here: the loop below has to move the clock while the backfills run, and a wait
    // at this point would never see their answers.
    QCoro::Task<> refreshing = kit.store->refresh();

    const auto history = [&kit] { return kit.server.requestsTo("GET", kHistoryPath); };
    for (int round = 0; round < 3; ++round) {
        // The totals are 4, 8 and 10, and the requests in flight are the total less those answered
        // in earlier rounds: 4 - 0, 8 - 4 and 10 - 8, so 4, 4 and 2. Both numbers are checked,
        // since the total alone would not show that the workers had taken up new rooms.
        const int total = std::min(4 * (round + 1), 10);
        QVERIFY(waitFor([&] {
            return history().size() == total
                   && kit.server.inFlightTo("GET", kHistoryPath) == total - 4 * round;
        }));
        if (round == 0) {
            QStringList first;
            for (const FakeHttpServer::Request& request : history())
                first.append(request.queryValue(q("room_id")));
            // Sorted because the four requests of a round may reach the server in any order; which
            // rooms come first is what counts.
            first.sort();
            QCOMPARE(first, (QStringList{q("g6"), q("g7"), q("g8"), q("g9")}));
        }
        // Answers the requests of this round, which frees the workers for the next rooms.
        kit.clock.advance(1s);
    }
    awaitTask(std::move(refreshing));
    // The rounds above sample the load at three moments; the maximum also rules out a short peak
    // between them.
    QCOMPARE(kit.server.maxInFlightTo("GET", kHistoryPath), 4);
    for (const FakeHttpServer::Request& request : history()) {
        QCOMPARE(request.queryValue(q("limit")), q("20"));
        // Without `before_seq` the page starts at the newest message, which is where a preview has
        // to come from.
        QVERIFY(!request.query.hasQueryItem(q("before_seq")));
    }
    QCOMPARE(kit.store->previews().size(), 10);
    QCOMPARE(kit.store->previews().value(q("g0")).text, q("第5条消息"));
    // Synced previews are not fetched again.
    kit.refreshWith(rooms);
    QCOMPARE(history().size(), 10);
}

void TestImStoreBackfills::previewFromTheNewestMessage_data()
{
    // `page` is what the service answers, `preview` is in the form of backfillPreviewText, and
    // `sender` is the label the store gives for the preview's sender.
    QTest::addColumn<QList<Json>>("page");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("sender");
    QTest::newRow("newest text") << QList<Json>{backfillMessage(10, "staff:9"), backfillMessage(9)}
                                 << q("10/10 第10条消息 staff:9 false") << q("老九");
    // The two seqs part here: the preview shows message 8, yet the room counts as synced up to 10,
    // the newest seq of the page. Were it synced only to 8, it would still look behind the list's
    // last seq of 10.
    QTest::newRow("agent status rows are stepped over")
        << QList<Json>{backfillMessage(8), backfillMessage(10, "agent:stock-helper", agentStatus(8))}
        << q("10/8 第8条消息 staff:8 false") << q("老八");
    // With nothing to step back to, the preview stands at the status row's own seq with an empty
    // text and no sender.
    QTest::newRow("only agent status rows")
        << QList<Json>{backfillMessage(10, "agent:stock-helper", agentStatus(8))} << q("10/10  - false")
        << q("");
    // The notice's text already names both people, so the preview carries no sender and the label
    // stays empty.
    QTest::newRow("recall notice") << QList<Json>{backfillMessage(10, "staff:8",
                                                                  recalling(9, q("staff:8"), q("staff:9")))}
                                   << q("10/10 李四撤回了王五的一条消息 - false") << q("");
    // Message seq 0 means no message was taken for the preview; only the synced seq moves to 10.
    QTest::newRow("management event only syncs")
        << QList<Json>{backfillMessage(10, "staff:8", managing("room_renamed", q("新名")))}
        << q("10/0  - false") << q("");
    QTest::newRow("mentioning me") << QList<Json>{backfillMessage(10, "staff:8", mentioning("person", kSelf))}
                                   << q("10/10 第10条消息 staff:8 true") << q("老八");
}

void TestImStoreBackfills::previewFromTheNewestMessage()
{
    QFETCH(QList<Json>, page);
    QFETCH(QString, preview);
    QFETCH(QString, sender);
    StoreKit kit;
    // Both answers must be queued before the refresh, which asks for the history and the members
    // of r1 in one go.
    kit.server.enqueue("GET", kHistoryPath, FakeHttpServer::Reply::json(200, backfillPage(page)));
    kit.server.enqueue("GET", q("/im/member.list"),
                       FakeHttpServer::Reply::json(200, Json::array({backfillMember("staff:8", "老八"),
                                                                     backfillMember("staff:9", "老九")})));
    kit.refreshWith(settingRooms());
    QCOMPARE(backfillPreviewText(kit.store->previews().value(q("r1"))), preview);
    // The preview holds only the sender's principal; the label comes from the member list, so this
    // fails if either of the two answers is not used.
    QCOMPARE(kit.store->previewSenderOf(q("r1")), sender);
}

void TestImStoreBackfills::aSenderIsNamedByTheMemberListed_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("label");
    // The room's members, in the service's order: principals sort apart from it, one is listed
    // twice and one has left.
    QTest::newRow("first by principal") << q("staff:10") << q("十号");
    // As strings the principals sort staff:10, staff:5, staff:6, staff:7, staff:9, since "1" comes
    // before "5". A lookup that relied on the service's order, or on the numbers, would miss some
    // of these rows.
    QTest::newRow("between others") << q("staff:5") << q("五号");
    // First in the service's list but last when sorted, so it tests the far end of the lookup.
    QTest::newRow("last by principal") << q("staff:9") << q("九号");
    QTest::newRow("listed twice takes the later entry") << q("staff:7") << q("七号新名");
    QTest::newRow("a member who left") << q("staff:6") << q("");
    QTest::newRow("not a member") << q("staff:55") << q("");
    // staff:1 begins staff:10, which is a member; only a full match may give a name.
    QTest::newRow("a prefix of a member") << q("staff:1") << q("");
}

void TestImStoreBackfills::aSenderIsNamedByTheMemberListed()
{
    QFETCH(QString, sender);
    QFETCH(QString, label);
    StoreKit kit;
    // Must be a named variable: backfillMessage takes a plain pointer, which is valid only as long
    // as these bytes live.
    const QByteArray principal = sender.toUtf8();
    kit.server.enqueue(
        "GET", kHistoryPath,
        FakeHttpServer::Reply::json(200, backfillPage({backfillMessage(10, principal.constData())})));
    kit.server.enqueue(
        "GET", q("/im/member.list"),
        FakeHttpServer::Reply::json(
            200, Json::array({backfillMember("staff:9", "九号"), backfillMember("staff:7", "七号"),
                              backfillMember("staff:5", "五号"), backfillMember("staff:6", "六号", 2),
                              backfillMember("staff:10", "十号"), backfillMember("staff:7", "七号新名")})));
    kit.refreshWith(settingRooms());
    // Both answers have to be in before the label is read. Some rows expect an empty label, and
    // that would also hold before anything had arrived, so they would pass without testing the
    // lookup.
    QTRY_COMPARE(kit.store->previews().value(q("r1")).syncedSeq, 10);
    QTRY_VERIFY(!kit.store->avatarTiles().value(q("r1")).isEmpty());
    QCOMPARE(kit.store->previewSenderOf(q("r1")), label);
}

void TestImStoreBackfills::aLiveMessageDuringTheBackfillWins()
{
    StoreKit kit;
    kit.server.enqueue(
        "GET", kHistoryPath,
        FakeHttpServer::Reply::json(200, backfillPage({backfillMessage(10)})).withInitialDelay(1s));
    kit.enqueueList(settingRooms());
    QCoro::Task<> refreshing = kit.store->refresh();
    // The history request must already be out when the live message comes, or the page would no
    // longer be an answer overtaken by newer news.
    QVERIFY(waitFor([&kit] { return kit.server.inFlightTo("GET", kHistoryPath) == 1; }));
    // Seq 11 is newer than the page's 10, so when the page arrives a second later, neither the
    // text nor the synced seq may go back.
    kit.store->applyLiveMessage(q("r1"), liveMessage(11, q("staff:9")));
    kit.clock.advance(1s);
    awaitTask(std::move(refreshing));
    QCOMPARE(backfillPreviewText(kit.store->previews().value(q("r1"))), q("11/11 第11条消息 staff:9 false"));
}

void TestImStoreBackfills::aRecalledNewestMessageShowsThePlaceholder_data()
{
    QTest::addColumn<bool>("live");       // the message comes live, else as the newest of a page
    QTest::addColumn<Json>("message");    // its keys over a text by staff:8
    QTest::addColumn<QString>("preview"); // message seq, text, sender, mentions me

    // Lays the mention over the keys of a recalled message, so the row has both: the mention is
    // still in the data and must be disregarded because of the recall.
    const auto mentioningMe = [] {
        Json keys = recalledAs(q("staff:8"));
        keys["mentions"] = mentioning("person", kSelf)["mentions"];
        return keys;
    };
    // The same rows run over both paths with the same expected text, so a live message and a
    // backfilled one cannot drift apart in how they show a recall.
    for (const bool live : {false, true}) {
        const char* path = live ? "live" : "backfill";
        QTest::addRow("%s: recalled by its sender", path)
            << live << recalledAs(q("staff:8")) << q("10 王五撤回了一条消息 - false");
        QTest::addRow("%s: recalled by me", path)
            << live << recalledAs(kSelf, kSelf) << q("10 你撤回了一条消息 - false");
        QTest::addRow("%s: recalled by someone else", path)
            << live << recalledAs(q("staff:9")) << q("10 李四撤回了王五的一条消息 - false");
        QTest::addRow("%s: a recalled mention of me", path)
            << live << mentioningMe() << q("10 王五撤回了一条消息 - false");
        QTest::addRow("%s: a recall notice", path)
            << live << recalling(9, q("staff:8"), q("staff:9")) << q("10 李四撤回了王五的一条消息 - false");
        // The counterpart to the recalls: the text and the sender must stay when nothing was
        // recalled.
        QTest::addRow("%s: a message not recalled", path)
            << live << Json{{"content", "发错了"}} << q("10 发错了 staff:8 false");
    }
}

void TestImStoreBackfills::aRecalledNewestMessageShowsThePlaceholder()
{
    QFETCH(bool, live);
    QFETCH(Json, message);
    QFETCH(QString, preview);
    StoreKit kit;
    if (live) {
        // The list stops at seq 9 so that the live message with seq 10 is new to the room. On the
        // other path the list is at 10 and the page supplies that message.
        kit.refreshWith({ListedRoom{.id = q("r1"), .title = q("面料群"), .lastSeq = 9}});
        kit.store->applyLiveMessage(q("r1"), liveMessage(10, q("staff:8"), message));
    } else {
        kit.server.enqueue(
            "GET", kHistoryPath,
            FakeHttpServer::Reply::json(200, backfillPage({backfillMessage(10, "staff:8", message)})));
        kit.refreshWith(settingRooms());
    }

    const ImStore::Preview shown = kit.store->previews().value(q("r1"));
    // The synced seq is left out; only what the preview shows is compared.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(shown.messageSeq)
                 .arg(shown.text, shown.senderPrincipal.value_or(q("-")),
                      shown.mentionsMe ? q("true") : q("false")),
             preview);
    // A recalled message mentions nobody any more: the room is not marked as mentioning the user.
    QVERIFY(!kit.store->mentionMeSeqs().contains(q("r1")));
}

void TestImStoreBackfills::avatarTilesAndSenderLabels()
{
    StoreKit kit;
    Json members = Json::array();
    members.push_back(backfillMember("staff:1", "  ", 0));     // blank name: no tile
    members.push_back(backfillMember("staff:2", "离开的", 1)); // not active: no tile
    // Nothing follows the colon in this principal. The member still gets a tile, but not an
    // agent's one, although its role says agent.
    members.push_back(backfillMember("agent:", "空代理", 0, "agent"));
    members.push_back(backfillMember("agent:stock", "库存助手", 0, "agent"));
    // Ten more members, so 12 of the 14 may have a tile: the two agents and staff:3 to staff:12.
    for (int i = 3; i <= 12; ++i)
        members.push_back(
            backfillMember(("staff:" + std::to_string(i)).c_str(), ("成员" + std::to_string(i)).c_str()));
    kit.server.enqueue("GET", q("/im/member.list"), FakeHttpServer::Reply::json(200, members));
    kit.server.enqueue("GET", kHistoryPath,
                       FakeHttpServer::Reply::json(200, backfillPage({backfillMessage(10, "staff:1")})));
    kit.refreshWith(settingRooms());

    const QList<ImAvatarTile> tiles = kit.store->avatarTiles().value(q("r1"));
    // Tiles stop at nine: the two agents, then 成员3 to 成员9, in the order of the member list. The
    // last three members get none.
    QCOMPARE(tiles.size(), 9);
    QCOMPARE(tiles.at(0).toString(),
             q("ImAvatarTile(空代理, avatarUrl: https://img.example.com/空代理.png, isAgent: false)"));
    QCOMPARE(tiles.at(1), (ImAvatarTile{q("库存助手"), q("https://img.example.com/库存助手.png"), true}));
    QCOMPARE(tiles.last().label, q("成员9"));
    // A blank display name still labels the sender, by the principal's short form.
    QCOMPARE(kit.store->previewSenderOf(q("r1")), q("1"));
    // Tiles once filled are not asked for again.
    kit.refreshWith(settingRooms());
    QCOMPARE(kit.server.requestsTo("GET", q("/im/member.list")).size(), 1);
}

void TestImStoreBackfills::aFailedBackfillIsAskedAgainByTheNextRefresh_data()
{
    // The endpoint whose first request fails; the other one answers normally throughout.
    QTest::addColumn<QString>("path");
    QTest::newRow("preview") << kHistoryPath;
    QTest::newRow("avatar tiles") << q("/im/member.list");
}

// A refresh looks at the rooms whose state changed since the last backfill; a room whose fetch
// failed did not change, and is asked again all the same, until a fetch succeeds.
void TestImStoreBackfills::aFailedBackfillIsAskedAgainByTheNextRefresh()
{
    QFETCH(QString, path);
    StoreKit kit;
    kit.server.setFallback("GET", kHistoryPath,
                           FakeHttpServer::Reply::json(200, backfillPage({backfillMessage(10, "staff:8")})));
    kit.server.setFallback(
        "GET", q("/im/member.list"),
        FakeHttpServer::Reply::json(200, Json::array({backfillMember("staff:8", "老八")})));
    // The enqueued failure is used up by the first request to `path`; later ones get the fallback,
    // so the second refresh succeeds.
    kit.server.enqueue("GET", path, FakeHttpServer::Reply::json(500, R"({"error":"busy"})"));
    kit.refreshWith(settingRooms());
    QCOMPARE(kit.server.requestsTo("GET", path).size(), 1);
    const bool previewPath = path == kHistoryPath;
    // The two fetches stand alone: when the history fails the tiles are still filled, and when the
    // members fail the preview is still there.
    QCOMPARE(kit.store->previews().value(q("r1")).text, previewPath ? QString() : q("第10条消息"));
    QCOMPARE(kit.store->avatarTiles().contains(q("r1")), previewPath);

    kit.refreshWith(settingRooms());
    QCOMPARE(kit.server.requestsTo("GET", path).size(), 2);
    QCOMPARE(kit.store->previews().value(q("r1")).text, q("第10条消息"));
    QCOMPARE(kit.store->avatarTiles().value(q("r1")).size(), 1);

    // Fetched once, neither is asked again while the room stays as it is.
    kit.refreshWith(settingRooms());
    // The endpoint that failed has two requests, the failure and the repeat, and the other has
    // one. The third refresh adds to neither.
    QCOMPARE(kit.server.requestsTo("GET", kHistoryPath).size(), previewPath ? 2 : 1);
    QCOMPARE(kit.server.requestsTo("GET", q("/im/member.list")).size(), previewPath ? 1 : 2);
}

void TestImStoreBackfills::aChangedAgentProfileFetchesTheTilesAgain()
{
    StoreKit kit;
    kit.server.enqueue("GET", q("/im/member.list"),
                       FakeHttpServer::Reply::json(200, Json::array({backfillMember("staff:8", "老八")})));
    // The second answer has one member more, so a count of two tiles shows that the list was
    // fetched anew and its answer taken.
    kit.server.enqueue("GET", q("/im/member.list"),
                       FakeHttpServer::Reply::json(
                           200, Json::array({backfillMember("staff:8", "老八"),
                                             backfillMember("agent:stock", "库存助手", 0, "agent")})));
    kit.refreshWith(settingRooms());
    QCOMPARE(kit.store->avatarTiles().value(q("r1")).size(), 1);

    // The profile change is no business message: nothing else of the room changes.
    Json profile = backfillMessage(11, "agent:stock");
    profile["msg_type"] = "system";
    profile["system"] = Json::parse(
        R"({"v":1,"event_type":"system.agent_profile_changed","actor":{"principal":"u:1","display":"张三"},
            "agent_profile":{"agent_id":"a1","profile_version":3,"customized":true}})");
    const ImMessage message = ImMessage::fromJson(profile);
    // Checks the premise: if the message were not read as a profile change, the wait below would
    // fail for a reason that has nothing to do with the tiles.
    QVERIFY(message.system.profileChange);
    kit.store->applyLiveMessage(q("r1"), message);
    // Needs a wait, as applyLiveMessage gives back no task to await. No refresh is made: the
    // message alone sets off the fetch.
    QVERIFY(waitFor([&kit] { return kit.store->avatarTiles().value(q("r1")).size() == 2; }));
    QCOMPARE(kit.server.requestsTo("GET", q("/im/member.list")).size(), 2);
}

// A hidden room is left out of the backfills; shown again by the user, the next refresh fetches
// its preview though the list brings it back unchanged.
void TestImStoreBackfills::aRoomShownAgainGetsItsPreview()
{
    StoreKit kit;
    kit.server.setFallback("GET", kHistoryPath,
                           FakeHttpServer::Reply::json(200, backfillPage({backfillMessage(10, "staff:8")})));
    kit.server.setFallback("POST", kSettingPath,
                           FakeHttpServer::Reply::json(200, settingReply(std::nullopt)));
    QList<ListedRoom> rooms = settingRooms();
    rooms[0].hidden = true;
    kit.refreshWith(rooms);
    // Shows that the one request counted at the end comes from the refresh after the room was
    // shown again.
    QCOMPARE(kit.server.requestsTo("GET", kHistoryPath).size(), 0);

    awaitTask(kit.store->setRoomHidden(q("r1"), false));
    QVERIFY(!kit.store->isRoomEffectivelyHidden(q("r1")));
    // The last seq stays at 10, so nothing in the list itself tells that the preview is missing.
    rooms[0].hidden = false;
    kit.refreshWith(rooms);
    QCOMPARE(kit.server.requestsTo("GET", kHistoryPath).size(), 1);
    QCOMPARE(kit.store->previews().value(q("r1")).text, q("第10条消息"));
}

void TestImStoreBackfills::aLateAnswerOfAnOlderPinIsIgnored()
{
    StoreKit kit;
    kit.refreshWith(settingRooms());
    // The first request is answered after 2 s and the second after 1 s, so the answers arrive in
    // the reverse of the order asked.
    kit.server.enqueue(
        "POST", kSettingPath,
        FakeHttpServer::Reply::json(200, settingReply("2026-03-14T09:59:00Z")).withInitialDelay(2s));
    kit.server.enqueue("POST", kSettingPath,
                       FakeHttpServer::Reply::json(200, settingReply(std::nullopt)).withInitialDelay(1s));
    QCoro::Task<> pin = kit.store->setRoomSetting(q("r1"), std::nullopt, true);
    // The pin shows at once, before the service has answered.
    QVERIFY(kit.store->summaryOf(q("r1"))->pinnedAt.has_value());
    // Replies are handed out in the order requests arrive, so the pin must reach the server before
    // the unpin is made, or the two would swap answers.
    QVERIFY(waitFor([&kit] { return kit.server.requestsTo("POST", kSettingPath).size() == 1; }));
    QCoro::Task<> unpin = kit.store->setRoomSetting(q("r1"), std::nullopt, false);
    QVERIFY(!kit.store->summaryOf(q("r1"))->pinnedAt);
    // Both requests are open at the same time: an unpin does not wait for the pin before it, which
    // is why a late answer has to be told apart by its revision.
    QVERIFY(waitFor([&kit] { return kit.server.requestsTo("POST", kSettingPath).size() == 2; }));
    kit.clock.advance(1s);
    awaitTask(std::move(unpin));
    // Now the pin's answer arrives, with a pin time in it. Taking it would pin the room again
    // against the user's last wish.
    kit.clock.advance(1s);
    awaitTask(std::move(pin));
    QVERIFY(!kit.store->summaryOf(q("r1"))->pinnedAt);
    // Only the field being set is sent: `muted` was passed as nullopt and is absent from the body,
    // so a pin cannot overwrite a mute made elsewhere.
    QVERIFY(kit.server.requestsTo("POST", kSettingPath).first().json()
            == (Json{{"room_id", "r1"}, {"pinned", true}}));
}

void TestImStoreBackfills::aFailedSettingPutsBackOnlyItsField()
{
    StoreKit kit;
    kit.refreshWith(settingRooms());
    kit.server.enqueue("POST", kSettingPath,
                       FakeHttpServer::Reply::json(200, settingReply(std::nullopt, true)));
    // The argument after the room id is the mute and the one after that the pin; an omitted or
    // nullopt one leaves its field alone.
    awaitTask(kit.store->setRoomSetting(q("r1"), true));
    QVERIFY(kit.store->summaryOf(q("r1"))->muted);

    // The pin fails after the mute has succeeded. Putting back the whole room instead of the pin
    // alone would risk losing the mute.
    kit.server.enqueue("POST", kSettingPath, FakeHttpServer::Reply::json(500, R"({"error":"nope"})"));
    bool threw = false;
    try {
        awaitTask(kit.store->setRoomSetting(q("r1"), std::nullopt, true));
    } catch (const ImApiException& error) {
        // An error of another kind leaves `threw` false, so the caller must be told that the
        // service failed, not merely that something did.
        threw = error.kind() == ImErrorKind::server;
    }
    QVERIFY(threw);
    QVERIFY(!kit.store->summaryOf(q("r1"))->pinnedAt);
    QVERIFY(kit.store->summaryOf(q("r1"))->muted);
}

void TestImStoreBackfills::anOlderHideFailingAfterAnUnhideChangesNothing()
{
    StoreKit kit;
    kit.refreshWith(settingRooms());
    // The delay keeps the hide unanswered while the unhide is made; the second reply then serves
    // the unhide.
    kit.server.enqueue("POST", kSettingPath,
                       FakeHttpServer::Reply::json(500, R"({"error":"nope"})").withInitialDelay(1s));
    kit.server.enqueue("POST", kSettingPath, FakeHttpServer::Reply::json(200, settingReply(std::nullopt)));
    QCoro::Task<> hide = kit.store->setRoomHidden(q("r1"), true);
    QVERIFY(kit.store->isRoomEffectivelyHidden(q("r1")));
    QVERIFY(waitFor([&kit] { return kit.server.requestsTo("POST", kSettingPath).size() == 1; }));
    QCoro::Task<> unhide = kit.store->restoreRoomVisibility(q("r1"));
    QVERIFY(!kit.store->isRoomEffectivelyHidden(q("r1")));
    // Gives a request sent too early the chance to show up, otherwise the count of one below would
    // prove nothing.
    drainEvents();
    // The unhide waits for the hide before it.
    QCOMPARE(kit.server.requestsTo("POST", kSettingPath).size(), 1);
    kit.clock.advance(1s);
    awaitTask(std::move(hide)); // its failure is outdated: no throw
    awaitTask(std::move(unhide));
    QVERIFY(!kit.store->isRoomEffectivelyHidden(q("r1")));
    const QList<FakeHttpServer::Request> sent = kit.server.requestsTo("POST", kSettingPath);
    QCOMPARE(sent.size(), 2);
    // A hide tells the service the last seq the user had seen, here the list's 10; an unhide has
    // no such key.
    QVERIFY(sent.at(0).json() == (Json{{"room_id", "r1"}, {"hidden", true}, {"observed_last_seq", 10}}));
    QVERIFY(sent.at(1).json() == (Json{{"room_id", "r1"}, {"hidden", false}}));
}

void TestImStoreBackfills::hidingAHiddenRoomAsksNothing()
{
    StoreKit kit;
    QList<ListedRoom> rooms = settingRooms();
    rooms[0].hidden = true;
    kit.refreshWith(rooms);
    // The room is already in the wished state, so the task ends without a request, and no reply is
    // queued for one.
    awaitTask(kit.store->setRoomHidden(q("r1"), true));
    QCOMPARE(kit.server.requestsTo("POST", kSettingPath).size(), 0);
    // A hidden room needs no preview or tiles either.
    QCOMPARE(kit.server.requestsTo("GET", kHistoryPath).size(), 0);
}

// The generated moc code has to be included after this, as the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_MAIN(TestImStoreBackfills)
#include "tst_im_store_backfills.moc"
