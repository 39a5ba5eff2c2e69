// The profile card and the room settings of the home page's messaging session over the loopback
// IM service and document service: the profile loaded once per session, the signature saved,
// the avatar uploaded and set, and hide, pin and mute with their notice on failure.

#include "home_messaging_fixture.h"

#include "base/errors.h"
#include "records/im/doc_upload_records.h"
#include "state/roomlist/im_store.h"

#include "../../net/upload/doc_upload_test_rig.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::homeim;
using namespace std::chrono_literals;

namespace {

// Shown when the IM service refuses the avatar. A failing document service must show some other
// text, so uploadingTheAvatar compares with this one in both directions.
const QString kAvatarFailedNotice = QStringLiteral("头像设置失败，请稍后重试");

// Writes a real file of 512 bytes through the rig and takes the size from the same bytes, so the
// record agrees with the disk. The content is no image; only the name and the mime type say png.
LocalFile avatarFile(DocUploadRig& rig)
{
    const QByteArray bytes(512, 'a');
    return LocalFile{.path = rig.writeFile(QStringLiteral("me.png"), bytes),
                     .name = QStringLiteral("me.png"),
                     .size = bytes.size(),
                     .mime = QStringLiteral("image/png")};
}

// Gives all three servers of the rig the same behaviour, so the outcome does not depend on which
// one a step asks. The flag is captured by value because the handlers stay in use after this
// function returns.
void storeAvatars(DocUploadRig& rig, bool refuse)
{
    for (int index = 0; index < 3; ++index) {
        rig.server(index).setHandler([refuse](const FakeHttpServer::Request& request) {
            if (refuse)
                return FakeHttpServer::Reply::json(500, Json{{"code", 500}, {"msg", "down"}});
            // The upload itself is answered as stored. Other requests get the resolved address,
            // which is what the session later sends to the IM service.
            return request.path == kDocUploadPath ? docStoredReply("avatar-1") : docResolvedReply();
        });
    }
}

} // namespace

// The tests read the results from the session's wiring and check them against what the loopback
// services received. An empty optional in a row means that no avatar or signature is to be shown.
class TestHomeMessagingProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theProfileOfTheSession_data()
    {
        QTest::addColumn<Json>("profile");
        QTest::addColumn<std::optional<QString>>("avatar");
        QTest::addColumn<std::optional<QString>>("signature");
        QTest::newRow("own profile") << Json{{"principal", "staff:7"},
                                             {"avatar_url", " https://cdn.example.com/me.png "},
                                             {"signature", "  今日到货  "}}
                                     << std::optional<QString>(
                                            QStringLiteral("https://cdn.example.com/me.png"))
                                     << std::optional<QString>(QStringLiteral("今日到货"));
        // Spaces alone count as no signature, and an empty address as no avatar.
        QTest::newRow("signature of spaces")
            << Json{{"principal", "staff:7"}, {"avatar_url", ""}, {"signature", "   "}}
            << std::optional<QString>() << std::optional<QString>();
        // Both fields are filled, but the principal is not the user's staff:7, so the whole answer
        // is to be ignored and not just one part of it.
        QTest::newRow("someone else's profile") << Json{{"principal", "staff:8"},
                                                        {"avatar_url", "https://cdn.example.com/x.png"},
                                                        {"signature", "他的"}}
                                                << std::optional<QString>() << std::optional<QString>();
    }

    void theProfileOfTheSession()
    {
        QFETCH(Json, profile);
        HomeMessagingKit kit;
        // Queued before the set-up because the session asks for the profile by itself when it
        // loads. Later would be too late for that request.
        kit.service.enqueueProfile(profile);
        kit.setUpLoaded({});
        QVERIFY(waitFor([&kit]() {
            return !kit.service.http.requestsTo("GET", QStringLiteral("/im/profile.get")).isEmpty();
        }));
        // The wait above ends when the request has arrived. The answer still has to travel back
        // and be applied before the values are read.
        drainEvents();
        // QTEST compares with the column of that name in the current row, which is why avatar and
        // signature are not fetched above.
        QTEST(kit.wiring->profileAvatarUrl(), "avatar");
        QTEST(kit.wiring->profileSignature(), "signature");
        const HomeProfileCard card = kit.wiring->profileCard();
        // None of the profiles has a department, so it comes from elsewhere in the session. It and
        // both permissions hold even in the row whose profile is ignored.
        QCOMPARE(card.department, QStringLiteral("销售部"));
        QVERIFY(card.canSaveSignature);
        QVERIFY(card.canUploadAvatar);
    }

    void aProfileThatCannotBeLoadedOnlyWarns()
    {
        HomeMessagingKit kit;
        kit.service.enqueueRefusal("GET", QStringLiteral("/profile.get"), 503,
                                   QStringLiteral("SERVICE_UNAVAILABLE"));
        kit.setUpLoaded({});
        // The warning is the sign that the failure has been handled. Checking the empty values
        // before it would prove nothing, as they start out empty.
        QVERIFY(waitFor([&kit]() {
            return kit.imLogLines().contains(
                QStringLiteral("W [im] profile.get failed err=vandrel::ImApiException"));
        }));
        QVERIFY(!kit.wiring->profileAvatarUrl());
        QVERIFY(!kit.wiring->profileSignature());
    }

    // Each row follows one text through four forms: typed, sent, answered and kept. Clearing is
    // sent as an empty string, answered with null and kept as an empty optional.
    void savingTheSignature_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::string>("sent");
        QTest::addColumn<Json>("answer");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("trimmed") << "  换季上新  " << std::string("换季上新")
                                 << Json{{"signature", "换季上新"}}
                                 << std::optional<QString>(QStringLiteral("换季上新"));
        QTest::newRow("cleared") << "   " << std::string() << Json{{"signature", nullptr}}
                                 << std::optional<QString>();
    }

    void savingTheSignature()
    {
        QFETCH(QString, text);
        QFETCH(Json, answer);
        HomeMessagingKit kit;
        kit.setUpLoaded({});
        kit.service.enqueueSignatureReply(answer);
        const std::optional<QString> saved = awaitTask(kit.wiring->saveProfileSignature(text));
        // The returned value and the one the session keeps are held against the same column, so
        // they cannot drift apart.
        QTEST(saved, "stored");
        QTEST(kit.wiring->profileSignature(), "stored");
        const QList<Json> sent = kit.service.postedTo(QStringLiteral("/profile.signature.set"));
        QCOMPARE(sent.size(), 1);
        QTEST(sent.front().at("signature").get<std::string>(), "sent");
    }

    // The answer arrives after the identity has changed. The caller gets a StateError instead of
    // the signature, and nothing is stored.
    void aSignatureAnswerForAnotherIdentityIsDropped()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({});
        kit.service.enqueueSignatureReply(Json{{"signature", "旧的"}});
        // Raises the epoch while the request is under way, so the save starts under one identity
        // and its answer is read under the next.
        QObject::connect(&kit.service.http, &FakeHttpServer::requestReceived, &kit.service,
                         [&kit](const FakeHttpServer::Request& request) {
                             if (request.path.endsWith(QStringLiteral("/profile.signature.set")))
                                 ++kit.identity.identityEpoch;
                         });
        try {
            awaitTask(kit.wiring->saveProfileSignature(QStringLiteral("旧的")));
            // Reached only if no exception came. QFAIL also leaves the test, so the checks below
            // do not run on a wrong state.
            QFAIL("the stale answer was taken");
        } catch (const StateError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("stale profile signature response"));
        }
        // The service did accept the text, yet it must not show up for the new identity.
        QVERIFY(!kit.wiring->profileSignature());

        // Without a session the card no longer offers to save, and a call made all the same fails
        // with a StateError instead of doing nothing.
        awaitTask(kit.wiring->teardown(false));
        QVERIFY(!kit.wiring->profileCard().canSaveSignature);
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 awaitTask(kit.wiring->saveProfileSignature(QStringLiteral("x"))));
    }

    // The notice column holds the expected text, nothing for success, or the word document, which
    // is a marker and not a text the user sees.
    void uploadingTheAvatar_data()
    {
        QTest::addColumn<bool>("documentsRefuse");
        QTest::addColumn<int>("setStatus");
        QTest::addColumn<Json>("setAnswer");
        QTest::addColumn<std::optional<QString>>("avatar");
        QTest::addColumn<QString>("notice");
        QTest::newRow("the service's address")
            << false << 200 << Json{{"avatar_url", " https://cdn.example.com/new.png "}}
            << std::optional<QString>(QStringLiteral("https://cdn.example.com/new.png")) << QString();
        // A blank address in the answer is no reason to lose the picture: the address sent to the
        // service is kept instead.
        QTest::newRow("an answer without an address keeps the uploaded one")
            << false << 200 << Json{{"avatar_url", "  "}} << std::optional<QString>(kDocResolvedUrl)
            << QString();
        QTest::newRow("avatar refused")
            << false << 403 << Json() << std::optional<QString>() << kAvatarFailedNotice;
        // The upload fails first, so the set status and answer of this row are not used.
        QTest::newRow("document service down")
            << true << 200 << Json() << std::optional<QString>() << "document";
    }

    // The upload has two steps: the file goes to the document service, then the address obtained
    // there is posted to the IM service. The address in that second answer is shown if it is not
    // blank. Either step can fail, and both failures end in an empty optional and one notice, not
    // in an exception.
    void uploadingTheAvatar()
    {
        QFETCH(bool, documentsRefuse);
        QFETCH(int, setStatus);
        QFETCH(Json, setAnswer);
        QFETCH(QString, notice);
        // Declared before the kit, whose settings function keeps a reference to the rig; the kit
        // is destroyed first.
        DocUploadRig rig;
        storeAvatars(rig, documentsRefuse);
        HomeMessagingKit kit([&rig](HomeMessagingSources& sources) {
            sources.avatarUploadSettings = [&rig]() { return rig.settings(); };
        });
        kit.setUpLoaded({});
        if (setStatus == 200)
            kit.service.enqueuePost(QStringLiteral("/profile.avatar.set"), setAnswer);
        else
            kit.service.enqueueRefusal("POST", QStringLiteral("/profile.avatar.set"), setStatus,
                                       QStringLiteral("CAPABILITY_DENIED"));
        const std::optional<QString> answer = awaitTask(kit.wiring->uploadProfileAvatar(avatarFile(rig)));
        QTEST(answer, "avatar");
        // Cleared after success and after both failures. A flag left standing would make the
        // session ignore the next upload.
        QVERIFY(!kit.wiring->profileAvatarUploading());
        const QList<Json> sets = kit.service.postedTo(QStringLiteral("/profile.avatar.set"));
        // The IM service hears nothing when the document service fails, since there is no address
        // to send.
        QCOMPARE(sets.size(), documentsRefuse ? 0 : 1);
        if (!documentsRefuse)
            QCOMPARE(sets.front().at("avatar_url").get<std::string>(), kDocResolvedUrl.toStdString());
        if (notice.isEmpty()) {
            QVERIFY(kit.notices.isEmpty());
            // What the caller gets back is also what the profile now shows.
            QCOMPARE(kit.wiring->profileAvatarUrl(), answer);
        } else {
            QCOMPARE(kit.notices.size(), 1);
            // The exact text is left open for the document service. It must only say something,
            // and something other than the notice for a refused avatar.
            if (notice == QLatin1String("document"))
                QVERIFY(!kit.notices.front().first.isEmpty()
                        && kit.notices.front().first != kAvatarFailedNotice);
            else
                QCOMPARE(kit.notices.front().first, notice);
            QCOMPARE(kit.notices.front().second, std::chrono::milliseconds(4000));
        }
        // The service's code CAPABILITY_DENIED appears in the log as the kind capabilityDenied,
        // beside the HTTP status.
        if (setStatus == 403)
            QVERIFY(kit.imLogLines().contains(
                QStringLiteral("W [im] profile.avatar.set failed kind=capabilityDenied status=403")));
    }

    // The identity went while the file went up: the avatar is neither set nor shown, and nobody
    // is told; a second upload while one runs is ignored.
    void anAvatarUploadOfAnIdentityThatWentEndsQuietly()
    {
        DocUploadRig rig;
        storeAvatars(rig, false);
        HomeMessagingKit kit([&rig](HomeMessagingSources& sources) {
            sources.avatarUploadSettings = [&rig]() { return rig.settings(); };
        });
        kit.setUpLoaded({});
        // The epoch moves when the file reaches the first server, so the identity is gone before
        // there is an address to set.
        QObject::connect(&rig.server(0), &FakeHttpServer::requestReceived, &rig.server(0),
                         [&kit](const FakeHttpServer::Request& request) {
                             if (request.path == kDocUploadPath)
                                 ++kit.identity.identityEpoch;
                         });
        // The outer optional tells whether the upload has finished, the inner one is its answer.
        // With a single optional, an upload that ended without an address would look like one
        // still running.
        std::optional<std::optional<QString>> first;
        // The file is a parameter and therefore lives in the coroutine's frame; a reference to the
        // temporary made in this call would not survive the first suspension.
        guardedStart([](HomeMessagingWiring* wiring, LocalFile file,
                        std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
            *out = co_await wiring->uploadProfileAvatar(std::move(file));
        }(kit.wiring.get(), avatarFile(rig), &first));
        QVERIFY(kit.wiring->profileAvatarUploading());
        // The second call gives an empty answer. The count of uploads at the end confirms that its
        // file was not sent.
        QCOMPARE(awaitTask(kit.wiring->uploadProfileAvatar(avatarFile(rig))), std::optional<QString>());
        QVERIFY(waitFor([&first]() { return first.has_value(); }));
        QCOMPARE(*first, std::optional<QString>());
        // The upload succeeded, but its address is not passed on under the identity that came
        // after.
        QVERIFY(kit.service.postedTo(QStringLiteral("/profile.avatar.set")).isEmpty());
        QVERIFY(kit.notices.isEmpty());
        QCOMPARE(rig.uploadsTo(0), 1);
    }

    // sentKey names the field that must be true in the request; an empty one means that nothing is
    // sent. The row id is im: and the room id, so im:r1 belongs to room r1 and im:gone to a room
    // the store does not have.
    void hidePinAndMute_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("rowId");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("sentKey");
        QTest::newRow("hide") << "hide"
                              << "im:r1" << false << "hidden";
        QTest::newRow("hide refused") << "hide"
                                      << "im:r1" << true << "hidden";
        QTest::newRow("pin") << "pin"
                             << "im:r1" << false << "pinned";
        QTest::newRow("mute refused") << "mute"
                                      << "im:r1" << true << "muted";
        QTest::newRow("a row without its room") << "hide"
                                                << "im:gone" << false << QString();
    }

    // A change shows in the store, goes to the service and is taken back with a notice if it is
    // refused. A row without its room ends before all that, with neither request nor notice.
    void hidePinAndMute()
    {
        QFETCH(QString, action);
        QFETCH(QString, rowId);
        QFETCH(bool, refused);
        QFETCH(QString, sentKey);
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组"), .lastSeq = 4}});
        // A good answer sets only the field of the action. For pin that is a time in pinned_at,
        // with muted and hidden both false.
        kit.service.http.enqueue(
            "POST", QStringLiteral("/im/room.setting"),
            refused ? HomeReply::json(500, Json{{"error", "boom"}, {"code", "INTERNAL"}})
                    : HomeReply::json(
                        200, Json{{"room_id", "r1"},
                                  {"pinned_at", action == QLatin1String("pin") ? Json("2026-03-14T10:00:00Z")
                                                                               : Json(nullptr)},
                                  {"muted", action == QLatin1String("mute")},
                                  {"hidden", action == QLatin1String("hide")}}));
        ImStore* store = kit.wiring->store();
        // Hiding has its own call, while pin and mute share one: the third argument is muted and
        // the fourth pinned. An empty optional stands for the setting that is not being changed.
        if (action == QLatin1String("hide"))
            awaitTask(kit.wiring->applyRoomHidden(store, rowId));
        else if (action == QLatin1String("pin"))
            awaitTask(kit.wiring->applyRoomSetting(store, rowId, std::nullopt, true));
        else
            awaitTask(kit.wiring->applyRoomSetting(store, rowId, true, std::nullopt));
        const QList<Json> sent = kit.service.postedTo(QStringLiteral("/room.setting"));
        QCOMPARE(sent.size(), sentKey.isEmpty() ? 0 : 1);
        if (!sentKey.isEmpty())
            QCOMPARE(sent.front().at(sentKey.toStdString()), Json(true));
        // Follows the refusal alone, so the row without its room is expected to stay silent.
        QCOMPARE(kit.notices.size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(kit.notices.front(),
                     (std::pair<QString, std::chrono::milliseconds>(QStringLiteral("操作失败，请重试"),
                                                                    std::chrono::milliseconds(4000))));
        // The store put back what the refused change had shown.
        const ImRoomSummary room = *store->summaryOf(q("r1"));
        // r1 stays visible in two cases: the service refused, or the row belonged to another room
        // and nothing was sent. Hence both conditions.
        if (action == QLatin1String("hide"))
            QCOMPARE(store->isRoomEffectivelyHidden(q("r1")), !refused && !sentKey.isEmpty());
        else if (action == QLatin1String("pin"))
            QCOMPARE(room.pinnedAt.has_value(), !refused);
        else
            QCOMPARE(room.muted, !refused);
    }
};

QTEST_MAIN(TestHomeMessagingProfile)
#include "tst_home_messaging_profile.moc"
