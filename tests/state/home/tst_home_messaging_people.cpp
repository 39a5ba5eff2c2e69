// People of the home page's messaging session over the loopback IM and identity services: the
// directory's rows and the names they teach, the recent people looked up six rooms at a time,
// the direct chats the room screens start, and the conversations the people picker confirms.

#include "home_messaging_fixture.h"

#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/roomlist/im_store.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::homeim;
using namespace std::chrono_literals;

namespace {

// The index is padded to two digits in the id but not in the title: directRoom(3) is d03 with the
// title 同事3, and directRoom(42) is d42. answerMembersLater cuts the digits after the d out of this
// id to build the peer's principal, so a change of the padding changes the people the tests
// expect.
ListedRoom directRoom(int index)
{
    return ListedRoom{.id = QStringLiteral("d%1").arg(index, 2, 10, QLatin1Char('0')),
                      .title = QStringLiteral("同事%1").arg(index),
                      .roomType = QStringLiteral("direct"),
                      .scene = QStringLiteral("chat")};
}

// One entry of a member.list answer. It carries no name, so a person found through it has to be
// named from something else, and the tests expect the room's title.
Json activeMember(const QString& principal)
{
    return Json{{"principal", principal.toStdString()}, {"role", "team"}, {"status", 0}};
}

// Ids count up from 1: peopleNamed(3) gives staff:1 to staff:3 and peopleNamed(0) an empty list.
// Equal counts give equal lists, which the retried group relies on.
QList<ImPersonOption> peopleNamed(int count)
{
    QList<ImPersonOption> people;
    for (int index = 1; index <= count; ++index)
        people.append(ImPersonOption{.principal = QStringLiteral("staff:%1").arg(index),
                                     .name = QStringLiteral("同事%1").arg(index),
                                     .departmentLabel = QString(),
                                     .avatarUrl = std::nullopt});
    return people;
}

// Each direct room's members: the user and staff:1xx, answered after a second of the fake
// clock; room d03's look-up fails.
void answerMembersLater(HomeMessagingKit& kit)
{
    // Both callers run setUpLoaded first, so the session is already set up when its routes are
    // cleared. In the other order the session would start against the handler below, which answers
    // everything but member.list with 404.
    kit.service.http.clearRoutes();
    // An empty page with has_more false leaves no older messages to ask for, so history requests
    // stay out of the way of the look-ups being counted.
    kit.service.http.setFallback("GET", QStringLiteral("/im/history.paginate"),
                                 HomeReply::json(200, R"({"messages":[],"has_more":false})"));
    kit.service.http.setFallback("GET", QStringLiteral("/im/profile.get"),
                                 HomeReply::json(200, Json{{"principal", kSelf.toStdString()}}));
    // The handler captures nothing, so it can go on answering after this function has returned.
    kit.service.http.setHandler([](const FakeHttpServer::Request& request) {
        if (request.path != QStringLiteral("/im/member.list"))
            return HomeReply::json(404, Json{{"error", "no"}});
        const QString roomId = request.queryValue(QStringLiteral("room_id"));
        // The failure is held back for a second like the good answers. d03 therefore keeps its
        // place in its batch for as long as the other rooms, and one advance of the clock settles
        // the whole batch.
        if (roomId == QLatin1String("d03"))
            return HomeReply::json(500, Json{{"error", "boom"}, {"code", "INTERNAL"}}).withInitialDelay(1s);
        // Dropping the d turns d01 into staff:101 and d14 into staff:114. The 1 put in front keeps
        // the number free of a leading zero, which the principal checks of this file refuse.
        const QString peer = QStringLiteral("staff:1") + roomId.mid(1);
        // The user is listed first and the peer second, so the look-up must pick out the member
        // who is not the user instead of taking the first entry.
        return HomeReply::json(200, Json::array({activeMember(kSelf), activeMember(peer)}))
            .withInitialDelay(1s);
    });
}

} // namespace

// Each test builds its own kit, so rooms, queued replies, posted requests and the identity epoch
// do not carry over between tests. QTest runs a test once for each row of the slot with the same
// name and the ending _data.
class TestHomeMessagingPeople : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Searches through the people picker and then asks the session's directory for the same
    // people, to show that a search also teaches it their names.
    void directoryRowsAreNamedAndRemembered()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({});
        // One row has a name of spaces and a null department, the other a padded name. They also
        // differ in is_team_member, and both are still expected in the result.
        kit.service.http.setFallback(
            "POST", QStringLiteral("/quorlin/api.do"),
            HomeReply::json(200, Json{{"code", 0},
                                      {"data", Json{{"list", Json::array({Json{{"staff_id", 1024},
                                                                               {"name", "  "},
                                                                               {"dep_name", nullptr},
                                                                               {"is_team_member", false}},
                                                                          Json{{"staff_id", 5},
                                                                               {"name", " 李四 "},
                                                                               {"dep_name", "销售部"},
                                                                               {"is_team_member", true}}})},
                                                    {"total", 2}}}}));
        std::optional<HomePeoplePicker> picker = kit.wiring->makePeoplePicker(PersonPickerMode::direct);
        QVERIFY(picker);
        // The user is kept out by this list, which travels with the picker. The answer above holds
        // no row for the user, so only the list itself is checked here.
        QCOMPARE(picker->excludedPrincipals, QStringList{kSelf});
        const QList<ImPersonOption> found = awaitTask(picker->searchPeople(QStringLiteral("李")));
        // A blank name is replaced by 员工 and the id, so 1024 becomes 员工 1024. The null department
        // becomes an empty label, " 李四 " is trimmed, and the order of the service's rows is kept.
        QCOMPARE(found, (QList<ImPersonOption>{ImPersonOption{.principal = QStringLiteral("staff:1024"),
                                                              .name = QStringLiteral("员工 1024"),
                                                              .departmentLabel = QString(),
                                                              .avatarUrl = std::nullopt},
                                               ImPersonOption{.principal = QStringLiteral("staff:5"),
                                                              .name = QStringLiteral("李四"),
                                                              .departmentLabel = QStringLiteral("销售部"),
                                                              .avatarUrl = std::nullopt}}));
        // The names may reach the directory after the search has returned, so the test waits for
        // the last row's name before it reads both.
        QVERIFY(waitFor(
            [&kit]() { return kit.wiring->directory()->nameOf(QStringLiteral("staff:5")).has_value(); }));
        // The name made up for a blank one is remembered just like a name the service gave.
        QCOMPARE(kit.wiring->directory()->nameOf(QStringLiteral("staff:1024")),
                 std::optional<QString>(QStringLiteral("员工 1024")));
        QCOMPARE(kit.wiring->directory()->nameOf(QStringLiteral("staff:5")),
                 std::optional<QString>(QStringLiteral("李四")));
    }

    // Fourteen rooms are looked up in batches of 6, 6 and 2. The answers wait on the fake clock,
    // so each batch can be caught standing still: the running count reads 6, then 12, then 14. The
    // room whose look-up fails costs only its own person.
    void recentPeopleAreLookedUpSixRoomsAtATime()
    {
        HomeMessagingKit kit;
        QList<ListedRoom> rooms;
        // Two full batches and a rest of two cover both the limit and a last batch that is not
        // full.
        for (int index = 1; index <= 14; ++index)
            rooms.append(directRoom(index));
        kit.setUpLoaded(rooms);
        answerMembersLater(kit);
        // Counts all member look-ups the server has received so far, so the numbers compared below
        // are running totals and not the size of one batch.
        const auto lookUps = [&kit]() {
            return kit.service.http.requestsTo("GET", QStringLiteral("/im/member.list")).size();
        };
        auto browse = kit.wiring->makeBrowseRecentPeople(kit.wiring->client(), kit.wiring->store(),
                                                         kit.identity.identityEpoch);
        std::optional<ImPeoplePage> page;
        // The lambda captures nothing and gets what it needs as parameters, because parameters are
        // kept in the coroutine's frame while captures would go with the temporary lambda at the
        // first suspension. page is filled only when browse has finished, and the limit of 50
        // leaves room for everybody.
        guardedStart([](auto browse, std::optional<ImPeoplePage>* out) -> QCoro::Task<> {
            *out = co_await browse(std::nullopt, 50);
        }(browse, &page));
        QVERIFY(waitFor([&]() { return lookUps() == 6; }));
        // Gives a seventh request the chance to arrive. Without this the wait above would be
        // content with a count that only passes through six on its way up.
        drainEvents();
        QCOMPARE(lookUps(), 6);
        // Makes the first six answers due. The next six requests follow only now, which shows that
        // a batch waits for the one before it.
        kit.clock.advance(1s);
        QVERIFY(waitFor([&]() { return lookUps() == 12; }));
        drainEvents();
        QCOMPARE(lookUps(), 12);
        kit.clock.advance(1s);
        QVERIFY(waitFor([&]() { return lookUps() == 14; }));
        // The last two answers are still held back at this point; without this step browse would
        // not finish.
        kit.clock.advance(1s);
        QVERIFY(waitFor([&page]() { return page.has_value(); }));

        // Fourteen rooms less d03. The user, who is a member of each answered room, is not counted
        // as a person.
        QCOMPARE(page->items.size(), 13);
        QVERIFY(!page->hasMore);
        // The name is the title of the direct room, 同事1, since the member entries have none. The
        // first room also gives the first person, so the order of the rooms is kept.
        QCOMPARE(page->items.front(), (ImPersonOption{.principal = QStringLiteral("staff:101"),
                                                      .name = QStringLiteral("同事1"),
                                                      .departmentLabel = QString(),
                                                      .avatarUrl = std::nullopt}));
        for (const ImPersonOption& person : page->items)
            QVERIFY(person.principal != QLatin1String("staff:103"));
        // The failed look-up leaves a warning with the room and the kind of error, and the browse
        // goes on without it.
        QVERIFY(kit.imLogLines().contains(
            QStringLiteral("W [im] recent peer fallback failed room_id=d03 error=vandrel::ImApiException")));
        // Looking people up teaches the directory their names too. staff:114 belongs to the last
        // room, so names from the final batch are covered.
        QVERIFY(waitFor(
            [&kit]() { return kit.wiring->directory()->nameOf(QStringLiteral("staff:114")).has_value(); }));

        // The browse action looks them up once; later pages are empty.
        const ImPeoplePage again = awaitTask(browse(std::nullopt, 2));
        // The smaller limit cuts the same list to its first two people, in the same order.
        QCOMPARE(again.items, page->items.mid(0, 2));
        QCOMPARE(lookUps(), 14);
        QVERIFY(awaitTask(browse(QStringLiteral("next"), 50)).items.isEmpty());
    }

    // The session is torn down while the first six look-ups are still waiting. When their answers
    // arrive, the result is an empty list and the remaining two rooms are not asked.
    void anIdentitySwitchBetweenBatchesYieldsNobody()
    {
        HomeMessagingKit kit;
        QList<ListedRoom> rooms;
        // Eight rooms leave two for a second batch. That batch would raise the final count from 6
        // to 8 if the look-up went on after the switch.
        for (int index = 1; index <= 8; ++index)
            rooms.append(directRoom(index));
        kit.setUpLoaded(rooms);
        answerMembersLater(kit);
        std::optional<QList<ImPersonOption>> people;
        // The store is passed as a QPointer, which turns null if the store is destroyed while the
        // coroutine is suspended. The shared_ptr keeps the client alive for as long as the
        // coroutine needs it.
        guardedStart([](HomeMessagingWiring* wiring, QPointer<ImStore> store,
                        std::shared_ptr<ImClient> client,
                        std::optional<QList<ImPersonOption>>* out) -> QCoro::Task<> {
            *out = co_await wiring->recentImPeople(store, client);
        }(kit.wiring.get(), kit.wiring->store(), kit.wiring->client(), &people));
        QVERIFY(waitFor([&kit]() {
            return kit.service.http.requestsTo("GET", QStringLiteral("/im/member.list")).size() == 6;
        }));
        // Has to come before the clock moves: otherwise the first batch would be answered for the
        // old identity and the second one sent.
        awaitTask(kit.wiring->teardown(false));
        kit.clock.advance(1s);
        QVERIFY(waitFor([&people]() { return people.has_value(); }));
        // The people already found are dropped as well, so no partial list reaches the new
        // identity. The wait on has_value tells a finished empty result from one still pending.
        QVERIFY(people->isEmpty());
        QCOMPARE(kit.service.http.requestsTo("GET", QStringLiteral("/im/member.list")).size(), 6);
    }

    // asked says whether the service should hear of the principal. Spaces around a good one are
    // accepted here, while the picker's own direct chat refuses them, as
    // directRoomsOnlyForCanonicalPrincipals shows.
    void directChatsFromRoomScreens_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::addColumn<bool>("asked");
        QTest::newRow("a colleague") << " staff:42 " << true;
        QTest::newRow("staff id 0") << "staff:0" << false;
        QTest::newRow("leading zero") << "staff:042" << false;
        QTest::newRow("an agent") << "agent:stock-helper" << false;
        // Well formed like staff:42, and refused only because it is the user's own principal.
        QTest::newRow("the user") << "staff:7" << false;
    }

    // A refused principal ends as quietly as a good one: no exception, no notice, and the opening
    // state is cleared. Only the posted requests tell the two apart.
    void directChatsFromRoomScreens()
    {
        QFETCH(QString, principal);
        QFETCH(bool, asked);
        HomeMessagingKit kit;
        kit.setUpLoaded({directRoom(1)});
        // Queued for the refused rows too, where it stays unused. A request that got through by
        // mistake would then be answered and show up in the count.
        kit.service.enqueuePost(QStringLiteral("/direct.ensure"),
                                Json{{"room_id", "d42"}, {"created", true}});
        ListedRoom opened = directRoom(42);
        // The room named in the answer, d42, is not in the list loaded at the start. This second
        // list brings it in, so there is a room for the workspace to select.
        kit.enqueueList({directRoom(1), opened});
        awaitTask(kit.wiring->startDirectChatWithPrincipal(principal));
        const QList<Json> ensures = kit.service.postedTo(QStringLiteral("/direct.ensure"));
        QCOMPARE(ensures.size(), asked ? 1 : 0);
        if (asked) {
            // The row's " staff:42 " has lost its spaces by the time it is sent.
            QCOMPARE(ensures.front().value("target", std::string()), std::string("staff:42"));
            QCOMPARE(kit.wiring->workspace()->selected()->roomId, QStringLiteral("d42"));
        }
        QVERIFY(!kit.wiring->directChatOpening());
        QVERIFY(kit.notices.isEmpty());
    }

    void aFailedDirectChatSaysSoUnlessTheIdentityChanged_data()
    {
        QTest::addColumn<bool>("identityChanges");
        QTest::newRow("same identity") << false;
        QTest::newRow("identity changed meanwhile") << true;
    }

    // The service refuses the chat in both rows. The user hears of it only if the identity that
    // asked is still the current one when the refusal is handled.
    void aFailedDirectChatSaysSoUnlessTheIdentityChanged()
    {
        QFETCH(bool, identityChanges);
        HomeMessagingKit kit;
        kit.setUpLoaded({directRoom(1)});
        kit.service.enqueueRefusal("POST", QStringLiteral("/direct.ensure"), 500, QStringLiteral("INTERNAL"));
        if (identityChanges) {
            // The epoch moves when the request reaches the server, which is after the chat was
            // started and before its refusal is handled. Raising it earlier would only start the
            // chat under the new identity.
            QObject::connect(&kit.service.http, &FakeHttpServer::requestReceived, &kit.service,
                             [&kit](const FakeHttpServer::Request& request) {
                                 if (request.path.endsWith(QStringLiteral("/direct.ensure")))
                                     ++kit.identity.identityEpoch;
                             });
        }
        awaitTask(kit.wiring->startDirectChatWithPrincipal(QStringLiteral("staff:42")));
        QCOMPARE(kit.notices.size(), identityChanges ? 0 : 1);
        if (!identityChanges)
            QCOMPARE(kit.notices.front(),
                     (std::pair<QString, std::chrono::milliseconds>(QStringLiteral("打开单聊失败，请重试"),
                                                                    std::chrono::milliseconds(4000))));
        // Cleared in both rows. If it stayed set after a failure, later direct chats would be
        // ignored, as the next test shows for a chat that is still opening.
        QVERIFY(!kit.wiring->directChatOpening());
    }

    void aSecondDirectChatWhileOneOpensIsIgnored()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({directRoom(1)});
        // The delay runs on the fake clock, so the first chat stays open until the test advances
        // it.
        kit.service.enqueueReply(
            "POST", QStringLiteral("/direct.ensure"),
            HomeReply::json(200, Json{{"room_id", "d42"}, {"created", false}}).withInitialDelay(1s));
        kit.enqueueList({directRoom(1), directRoom(42)});
        guardedStart(kit.wiring->startDirectChatWithPrincipal(QStringLiteral("staff:42")));
        // Checked before any events have run: the state is set in the call itself, so there is no
        // gap in which a second chat could slip in.
        QVERIFY(kit.wiring->directChatOpening());
        // Finishes although the clock has not moved, so the second call returns by itself and does
        // not wait for the first.
        awaitTask(kit.wiring->startDirectChatWithPrincipal(QStringLiteral("staff:43")));
        QVERIFY(
            waitFor([&kit]() { return kit.service.postedTo(QStringLiteral("/direct.ensure")).size() == 1; }));
        kit.clock.advance(1s);
        QVERIFY(waitFor([&kit]() { return !kit.wiring->directChatOpening(); }));
        // Counted again after the first chat is done, because a second one that had only been put
        // off would be sent by now.
        QCOMPARE(kit.service.postedTo(QStringLiteral("/direct.ensure")).size(), 1);
    }

    // The rows take both ends of the range, 1 and 50, and their neighbours outside it, 0 and 51.
    // An empty endpoint means that nothing is posted, an empty failure that confirm succeeds.
    void pickedPeopleStartTheirConversation_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("failure");
        QTest::newRow("one person in group mode: a direct chat") << 1 << "/direct.ensure" << QString();
        QTest::newRow("three people: a group") << 3 << "/group.create" << QString();
        QTest::newRow("fifty people") << 50 << "/group.create" << QString();
        QTest::newRow("nobody") << 0 << QString() << "Invalid argument (members): must contain 1..50 people";
        QTest::newRow("fifty-one people")
            << 51 << QString() << "Invalid argument (members): must contain 1..50 people";
    }

    // The number of people decides, not the mode of the picker: one person in group mode goes to
    // direct.ensure and gives d1, more go to group.create and give g1.
    void pickedPeopleStartTheirConversation()
    {
        QFETCH(int, count);
        QFETCH(QString, endpoint);
        QFETCH(QString, failure);
        HomeMessagingKit kit;
        kit.setUpLoaded({});
        // Both answers are queued for every row and name different rooms, so the returned id shows
        // which endpoint was used.
        kit.service.enqueuePost(QStringLiteral("/direct.ensure"), Json{{"room_id", "d1"}, {"created", true}});
        kit.service.enqueuePost(
            QStringLiteral("/group.create"),
            Json{{"room_id", "g1"}, {"phase", "active"}, {"created_at", "2026-03-14T10:00:00Z"}});
        std::optional<HomePeoplePicker> picker = kit.wiring->makePeoplePicker(PersonPickerMode::group);
        QVERIFY(picker);
        try {
            const QString roomId = awaitTask(picker->confirm(QStringLiteral("项目群"), peopleNamed(count)));
            // Reached only when confirm has returned, so a row that expects a refusal fails here.
            QVERIFY2(failure.isEmpty(), "a refusal was expected");
            QCOMPARE(roomId, endpoint == QLatin1String("/direct.ensure") ? QStringLiteral("d1")
                                                                         : QStringLiteral("g1"));
        } catch (const ArgumentError& error) {
            QCOMPARE(error.toString(), failure);
        }
        // Checked after a refusal as well: a wrong number of people has to be caught before
        // anything is sent.
        QCOMPARE(kit.service.postedTo(QStringLiteral("/direct.ensure")).size(),
                 endpoint == QLatin1String("/direct.ensure") ? 1 : 0);
        const QList<Json> groups = kit.service.postedTo(QStringLiteral("/group.create"));
        QCOMPARE(groups.size(), endpoint == QLatin1String("/group.create") ? 1 : 0);
        // The request names exactly the picked people, 50 for 50; the user is not added to the
        // list.
        if (!groups.isEmpty())
            QCOMPARE(groups.front().at("members").size(), std::size_t(count));
    }

    // A retried creation of the same group is the same request; another title is a new one.
    void aRetriedGroupKeepsItsRequestId()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({});
        // The queue is used up in order: two refusals for the first title and its retry, then the
        // success for the second title.
        kit.service.enqueueRefusal("POST", QStringLiteral("/group.create"), 503,
                                   QStringLiteral("SERVICE_UNAVAILABLE"));
        kit.service.enqueueRefusal("POST", QStringLiteral("/group.create"), 503,
                                   QStringLiteral("SERVICE_UNAVAILABLE"));
        kit.service.enqueuePost(
            QStringLiteral("/group.create"),
            Json{{"room_id", "g1"}, {"phase", "active"}, {"created_at", "2026-03-14T10:00:00Z"}});
        std::optional<HomePeoplePicker> picker = kit.wiring->makePeoplePicker(PersonPickerMode::group);
        QVERIFY(picker);
        QVERIFY_THROWS_EXCEPTION(ImApiException,
                                 awaitTask(picker->confirm(QStringLiteral("项目群"), peopleNamed(3))));
        // peopleNamed builds a new but equal list, so the request counts as the same because of
        // its title and people, not because the same objects are passed again.
        QVERIFY_THROWS_EXCEPTION(ImApiException,
                                 awaitTask(picker->confirm(QStringLiteral("项目群"), peopleNamed(3))));
        // Only the title differs from the two attempts before.
        QCOMPARE(awaitTask(picker->confirm(QStringLiteral("项目群二"), peopleNamed(3))),
                 QStringLiteral("g1"));
        const QList<Json> sent = kit.service.postedTo(QStringLiteral("/group.create"));
        QCOMPARE(sent.size(), 3);
        const std::string first = sent[0].at("client_request_id").get<std::string>();
        QCOMPARE(first.size(), std::size_t(32));
        // Lowering the case changes nothing, so the 32 characters hold no capital letter.
        QVERIFY(QByteArray::fromStdString(first).toLower() == QByteArray::fromStdString(first));
        QCOMPARE(sent[1].at("client_request_id").get<std::string>(), first);
        QVERIFY(sent[2].at("client_request_id").get<std::string>() != first);
    }

    // Only a colleague's own principal opens a direct room: anything else is refused before the
    // service is asked.
    void directRoomsOnlyForCanonicalPrincipals_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::newRow("leading zero") << "staff:0042";
        QTest::newRow("blank around") << " staff:42";
        QTest::newRow("not staff") << "agent:helper";
        // One more than 9223372036854775807, the largest signed 64-bit number, so the digits look
        // right but the id does not fit.
        QTest::newRow("beyond 64 bits") << "staff:9223372036854775808";
    }

    // Tries both ways from the picker to a direct chat, the chat with one person and the
    // confirmation of a single pick. Neither may skip the check.
    void directRoomsOnlyForCanonicalPrincipals()
    {
        QFETCH(QString, principal);
        HomeMessagingKit kit;
        kit.setUpLoaded({});
        std::optional<HomePeoplePicker> picker = kit.wiring->makePeoplePicker(PersonPickerMode::direct);
        QVERIFY(picker);
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError, awaitTask(picker->chatWithPerson(ImPersonOption{.principal = principal,
                                                                           .name = QStringLiteral("某人"),
                                                                           .departmentLabel = QString(),
                                                                           .avatarUrl = std::nullopt})));
        QVERIFY_THROWS_EXCEPTION(
            ArgumentError,
            awaitTask(picker->confirm(QStringLiteral("x"), {ImPersonOption{.principal = principal,
                                                                           .name = QStringLiteral("某人"),
                                                                           .departmentLabel = QString(),
                                                                           .avatarUrl = std::nullopt}})));
        // Lets a request that was sent in spite of the exception arrive before the test looks for
        // none.
        drainEvents();
        QVERIFY(kit.service.postedTo(QStringLiteral("/direct.ensure")).isEmpty());
    }

    // The picker is replaced by a function that keeps what it was given and answers g1 at once, as
    // if the user had picked that room. The rest is the session's own work: it selects the room.
    void composingOpensThePickedRoom()
    {
        // Declared before the kit because the kit's picker function refers to it; the kit is then
        // destroyed first.
        std::optional<HomePeoplePicker> shown;
        HomeMessagingKit kit([&shown](HomeMessagingSources& sources) {
            sources.showPersonPicker =
                [&shown](HomePeoplePicker picker) -> QCoro::Task<std::optional<QString>> {
                shown = picker;
                co_return QStringLiteral("g1");
            };
        });
        kit.setUpLoaded({});
        // The session starts without rooms, so g1 becomes known only through this list.
        kit.enqueueList({ListedRoom{.id = QStringLiteral("g1"), .title = QStringLiteral("项目群")}});
        awaitTask(kit.wiring->composeGroupChat());
        QVERIFY(shown);
        QCOMPARE(shown->mode, PersonPickerMode::group);
        QVERIFY(shown->asDialog);
        QCOMPARE(kit.wiring->workspace()->selected()->roomId, QStringLiteral("g1"));
    }
};

// Supplies main and runs the slots. The class is defined in a .cpp file, so its moc output has to
// be included below it.
QTEST_MAIN(TestHomeMessagingPeople)
#include "tst_home_messaging_people.moc"
