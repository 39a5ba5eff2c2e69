// The host's end of the push channel against a scripted library end and a fake notification
// service: the status map of "prepare", the sound flag, events held until the first "prepare",
// the library's own notifications shown only when the window is not in front, and opening one.

#include "../fakes/wait_bounds.h"
#include "host/push/push_channel_host.h"

#include "host_channel_kit.h"
#include "host_test_metatypes.h"

#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QtTest>

#include <memory>

using namespace vandrel;
using channels::ChannelMap;
using channels::ChannelValue;

namespace {

// Drives a real PushChannelHost from both sides: a fake library end calls it through a ChannelHub,
// and a scripted presenter stands in for the desktop's notification service. PushHostFixture wires
// these together. "prepare" answers a status map and lets events through; "presentNotification"
// then ends either in the presenter's list or as a "notificationReceived" call, depending on the
// fixture's front flag. An opening starts at the presenter and reaches the library as
// "notificationOpened". Checks that nothing was sent turn the event loop first, since a call could
// still be on its way.
const QString kPushChannelName = QStringLiteral("com.tolbrine.lumadeck_mobile/push");

// A notification service whose answer to "is it there" the test sets; it keeps what it shows.
class ScriptedPresenter final : public NotificationPresenter {
public:
    // Read when available() runs, so a test sets it before it calls "prepare".
    bool answers = true;
    QList<SystemNotification> shown;

    void present(SystemNotification notification) override { shown.append(std::move(notification)); }
    QCoro::Task<bool> available() override { co_return answers; }
    // Plays the user's click by emitting the signal inherited from NotificationPresenter; the
    // intent goes out exactly as given, even a malformed one.
    void userOpens(const ChannelMap& intent) { Q_EMIT opened(intent); }
};

// Every value is text, numbers included, because this is also the cleaned form the tests expect
// back from the host: a payload with room_seq 7 as a number has to come out equal to this map with
// "7".
ChannelMap roomMessageIntent(const QString& eventId)
{
    return ChannelMap{{"event_id", eventId},
                      {"room_id", "room-7"},
                      {"message_id", "42"},
                      {"room_seq", "7"},
                      {"event_type", "message.created"}};
}

// Takes channel values instead of strings so that the rows can pass wrong types, such as the
// number 7 for a title or a null body.
ChannelValue presentArguments(ChannelValue title, ChannelValue body, ChannelValue payload)
{
    return ChannelValue(ChannelMap{{"title", title}, {"body", body}, {"payload", payload}});
}

// The host end with its library end and presenter; `front` says whether the main window is in
// front (nothing shows then).
struct PushHostFixture {
    // With false the environment's presenter keeps its default, which is the case of a desktop
    // without any notification service.
    explicit PushHostFixture(bool withPresenter = true)
    {
        PushChannelHost::Environment environment;
        if (withPresenter)
            environment.presenter = &presenter;
        // Reads the flag at the time of each question, so a test may change front after the
        // fixture is built. The lambdas hold this fixture's address, so it must stay where it was
        // constructed.
        environment.shouldPresent = [this] { return !front; };
        environment.showMainWindow = [this] { ++windowShown; };
        environment.packageId = QStringLiteral("com.norvane.vandrel");
        host = std::make_unique<PushChannelHost>(std::move(environment));
        host->install(hub.hostEnd());
        library.listen(kPushChannelName);
    }

    std::optional<channels::MethodResult> prepare(ChannelValue arguments)
    {
        return library.call(kPushChannelName, QStringLiteral("prepare"), arguments);
    }

    // The methods and arguments of what the host sent the library.
    QList<channels::MethodCall> sent() const
    {
        // Built afresh on each call, so a QTRY_COMPARE on its size sees calls that arrive while it
        // waits.
        QList<channels::MethodCall> calls;
        for (const auto& received : library.received())
            calls.append(received.call);
        return calls;
    }

    // The order of these members matters. The library end is initialised from the hub, so the hub
    // comes first. The host holds a pointer to the presenter and is declared after it, so it is
    // destroyed before the presenter, the library end and the hub.
    channels::ChannelHub hub;
    testing::FakeLibraryEnd library{hub.libraryEnd()};
    ScriptedPresenter presenter;
    std::unique_ptr<PushChannelHost> host;
    bool front = false;
    int windowShown = 0;
};

} // namespace

class TestPushChannelHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void prepareAnswersTheStatusMap_data()
    {
        QTest::addColumn<ChannelValue>("arguments");
        QTest::addColumn<bool>("withPresenter");
        QTest::addColumn<bool>("serviceAnswers");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("permission");
        QTest::newRow("sound on") << ChannelValue(ChannelMap{{"sound_enabled", true}}) << true << true << true
                                  << "granted";
        QTest::newRow("sound off") << ChannelValue(ChannelMap{{"sound_enabled", false}}) << true << true
                                   << false << "granted";
        QTest::newRow("no arguments") << ChannelValue() << true << true << true << "granted";
        // Only a real boolean counts: the text "false" and, in the next row, the number 0 both
        // leave the sound on.
        QTest::newRow("sound as text")
            << ChannelValue(ChannelMap{{"sound_enabled", "false"}}) << true << true << true << "granted";
        QTest::newRow("sound as number")
            << ChannelValue(ChannelMap{{"sound_enabled", 0}}) << true << true << true << "granted";
        QTest::newRow("not a map") << ChannelValue(false) << true << true << true << "granted";
        QTest::newRow("no service answers")
            << ChannelValue(ChannelMap{{"sound_enabled", true}}) << true << false << true << "unavailable";
        // The sound flag is still taken from the arguments when there is no service; only the
        // permission changes.
        QTest::newRow("no notification service at all")
            << ChannelValue(ChannelMap{{"sound_enabled", false}}) << false << false << false << "unavailable";
    }

    void prepareAnswersTheStatusMap()
    {
        QFETCH(ChannelValue, arguments);
        QFETCH(bool, withPresenter);
        QFETCH(bool, serviceAnswers);
        QFETCH(bool, sound);
        QFETCH(QString, permission);

        PushHostFixture fixture(withPresenter);
        // Set after the host was built and before "prepare", so the permission has to reflect the
        // service's state at the call, not at construction.
        fixture.presenter.answers = serviceAnswers;
        QVERIFY(!fixture.host->listenerReady());
        const std::optional<channels::MethodResult> reply = fixture.prepare(arguments);
        QVERIFY(reply.has_value());
        QVERIFY(reply->isSuccess());
        // No remote push here: never configured, never a token.
        const ChannelMap expected{
            {"platform", "linux"},      {"provider", "none"},       {"package_id", "com.norvane.vandrel"},
            {"environment", "unknown"}, {"permission", permission}, {"configured", false}};
        // Compares the whole map, so an added key, such as a token, fails as well as a wrong
        // value.
        QCOMPARE(reply->value(), ChannelValue(expected));
        QVERIFY(fixture.host->listenerReady());
        QCOMPARE(fixture.host->soundEnabled(), sound);
    }

    // The flag does not stick: each "prepare" sets it anew, and one without "sound_enabled" means
    // on. Both notifications go to the presenter because front is false, and each carries the
    // setting in force when it was presented.
    void prepareWithoutArgumentsTurnsTheSoundBackOn()
    {
        PushHostFixture fixture;
        fixture.prepare(ChannelValue(ChannelMap{{"sound_enabled", false}}));
        QVERIFY(fixture.library
                    .call(kPushChannelName, QStringLiteral("presentNotification"),
                          presentArguments("周敏", "面料到了", ChannelValue(roomMessageIntent("evt-1"))))
                    ->isSuccess());
        fixture.prepare(ChannelValue());
        QVERIFY(fixture.library
                    .call(kPushChannelName, QStringLiteral("presentNotification"),
                          presentArguments("周敏", "好的", ChannelValue(roomMessageIntent("evt-2"))))
                    ->isSuccess());
        QCOMPARE(fixture.presenter.shown.size(), 2);
        QCOMPARE(fixture.presenter.shown[0].sound, false);
        QCOMPARE(fixture.presenter.shown[1].sound, true);
    }

    // Two notifications opened before the library listens: only the second reaches it, as
    // "notificationOpened", after the answer to "prepare".
    void eventsWaitForPrepareAndTheLatestWins()
    {
        PushHostFixture fixture;
        fixture.presenter.userOpens(roomMessageIntent("evt-old"));
        fixture.presenter.userOpens(roomMessageIntent("evt-new"));
        // Checked before the event loop turns: the window is brought up at once for each opening,
        // although the library is not listening yet.
        QCOMPARE(fixture.windowShown, 2);
        QTest::qWait(0);
        QVERIFY(fixture.sent().isEmpty());
        // There is one waiting place, not a queue. The second opening has replaced the first, so
        // "evt-old" is never delivered.
        QCOMPARE(fixture.host->pendingEvent()->method, QStringLiteral("notificationOpened"));

        // Watched from the reply itself: nothing has come before it.
        qsizetype sentBeforeReply = -1;
        bool replied = false;
        // Sent by hand instead of through fixture.prepare(), because the number of received calls
        // has to be sampled inside the reply callback; after prepare() returned, the held event
        // might already have arrived.
        fixture.hub.libraryEnd().send(kPushChannelName,
                                      channels::StandardMethodCodec::encodeMethodCall(
                                          channels::MethodCall(QStringLiteral("prepare"), ChannelValue())),
                                      [&](std::optional<QByteArray>) {
                                          replied = true;
                                          sentBeforeReply = fixture.library.received().size();
                                      });
        QTRY_VERIFY(replied);
        // Would be 1 if the held event had been sent ahead of the reply.
        QCOMPARE(sentBeforeReply, 0);
        QTRY_COMPARE(fixture.sent().size(), 1);
        QCOMPARE(fixture.sent().first().method(), QStringLiteral("notificationOpened"));
        QCOMPARE(fixture.sent().first().arguments(), ChannelValue(roomMessageIntent("evt-new")));
        // Delivery empties the place; otherwise the next "prepare" would send the same opening
        // again.
        QVERIFY(!fixture.host->pendingEvent().has_value());

        // A later "prepare" finds nothing waiting.
        fixture.prepare(ChannelValue());
        // Gives a wrongly repeated event a turn of the event loop to arrive before the count is
        // checked.
        QTest::qWait(0);
        QCOMPARE(fixture.sent().size(), 1);
    }

    void presentNotificationAnswers_data()
    {
        QTest::addColumn<ChannelValue>("arguments");
        QTest::addColumn<QString>("error"); // empty: null on success
        const ChannelValue good(roomMessageIntent("evt-1"));
        QTest::newRow("a room message") << presentArguments("周敏", "面料到了", good) << "";
        // An empty body is allowed, whereas the "body missing" row, which passes null, is refused.
        // The title must hold more than white space.
        QTest::newRow("an empty body") << presentArguments("周敏", "", good) << "";
        QTest::newRow("no arguments") << ChannelValue() << "invalid_notification";
        QTest::newRow("a list") << ChannelValue(ChannelValue::List{"周敏"}) << "invalid_notification";
        QTest::newRow("blank title") << presentArguments(" \n", "面料到了", good) << "invalid_notification";
        QTest::newRow("title a number") << presentArguments(7, "面料到了", good) << "invalid_notification";
        QTest::newRow("body missing")
            << presentArguments("周敏", ChannelValue(), good) << "invalid_notification";
        ChannelMap badMessage = roomMessageIntent("evt-1");
        // The payload is otherwise complete, so the refusal can only come from the id: 0 is not
        // accepted as a message id.
        badMessage.insert(QStringLiteral("message_id"), 0);
        QTest::newRow("message id 0")
            << presentArguments("周敏", "面料到了", ChannelValue(badMessage)) << "invalid_notification";
        QTest::newRow("no payload") << presentArguments("周敏", "面料到了", ChannelValue())
                                    << "invalid_notification";
    }

    void presentNotificationAnswers()
    {
        QFETCH(ChannelValue, arguments);
        QFETCH(QString, error);
        PushHostFixture fixture;
        // Makes the host ready to send, so the check at the end that nothing was sent is not met
        // merely because events were being held back.
        fixture.prepare(ChannelValue());
        const std::optional<channels::MethodResult> reply =
            fixture.library.call(kPushChannelName, QStringLiteral("presentNotification"), arguments);
        QVERIFY(reply.has_value());
        if (error.isEmpty()) {
            QCOMPARE(*reply, channels::MethodResult::success());
            QCOMPARE(fixture.presenter.shown.size(), 1);
            return;
        }
        QTest::qWait(0);
        // All the invalid rows share one code and one message; the answer does not say which part
        // was wrong.
        QCOMPARE(
            *reply,
            channels::MethodResult::error(
                error, QStringLiteral("notification must have a title, a body and a room message payload")));
        QVERIFY(fixture.presenter.shown.isEmpty());
        QTest::qWait(0);
        QVERIFY(fixture.sent().isEmpty());
    }

    // While the main window is in front the library hears of the notification (its in-app
    // notice); otherwise the desktop shows it and the library hears only of its opening.
    void shownOnlyWhenTheWindowIsNotInFront_data()
    {
        QTest::addColumn<bool>("front");
        QTest::newRow("window in front") << true;
        QTest::newRow("window hidden or behind") << false;
    }

    void shownOnlyWhenTheWindowIsNotInFront()
    {
        QFETCH(bool, front);
        PushHostFixture fixture;
        fixture.front = front;
        fixture.prepare(ChannelValue(ChannelMap{{"sound_enabled", false}}));
        // Untidy on purpose: spaces around the event id here and room_seq as a number below. Both
        // routes, to the library and to the desktop, must yield the cleaned map of
        // roomMessageIntent("evt-1").
        ChannelMap payload = roomMessageIntent("  evt-1 ");
        payload.insert(QStringLiteral("room_seq"), 7);
        fixture.library.call(kPushChannelName, QStringLiteral("presentNotification"),
                             presentArguments(" 周敏 ", "面料<到了>", ChannelValue(payload)));
        // Presenting never raises the window; only an opening does.
        QCOMPARE(fixture.windowShown, 0);
        if (front) {
            QTRY_COMPARE(fixture.sent().size(), 1);
            QCOMPARE(fixture.sent().first().method(), QStringLiteral("notificationReceived"));
            QCOMPARE(fixture.sent().first().arguments(), ChannelValue(roomMessageIntent("evt-1")));
            QVERIFY(fixture.presenter.shown.isEmpty());
            return;
        }
        QTest::qWait(0);
        QVERIFY(fixture.sent().isEmpty());
        QCOMPARE(fixture.presenter.shown.size(), 1);
        const SystemNotification& shown = fixture.presenter.shown.first();
        // The title loses its surrounding spaces, while the body's angle brackets reach the
        // presenter unchanged.
        QCOMPARE(shown.title, QStringLiteral("周敏"));
        QCOMPARE(shown.body, QStringLiteral("面料<到了>"));
        QCOMPARE(shown.sound, false);
        QCOMPARE(ChannelValue(shown.intent), ChannelValue(roomMessageIntent("evt-1")));

        // Its opening reaches the library.
        fixture.presenter.userOpens(shown.intent);
        // The first and only call so far: showing the notification on the desktop sent the library
        // nothing.
        QTRY_COMPARE(fixture.sent().size(), 1);
        QCOMPARE(fixture.sent().first().method(), QStringLiteral("notificationOpened"));
        QCOMPARE(fixture.sent().first().arguments(), ChannelValue(roomMessageIntent("evt-1")));
    }

    void openingShowsTheWindowAndTellsTheLibrary()
    {
        PushHostFixture fixture;
        fixture.prepare(ChannelValue());
        fixture.presenter.userOpens(roomMessageIntent("evt-9"));
        QCOMPARE(fixture.windowShown, 1);
        // The library is already listening after "prepare", so the opening goes out without
        // another one.
        QTRY_COMPARE(fixture.sent().size(), 1);
        QCOMPARE(fixture.sent().first().method(), QStringLiteral("notificationOpened"));
        QCOMPARE(fixture.sent().first().arguments(), ChannelValue(roomMessageIntent("evt-9")));

        // An opened notification whose payload does not clean still shows the window; the
        // library hears nothing of it.
        ChannelMap broken = roomMessageIntent("evt-10");
        // Text is the normal form for room_seq, but it has to hold a number: "7" passes and
        // "seven" does not.
        broken.insert(QStringLiteral("room_seq"), "seven");
        fixture.presenter.userOpens(broken);
        QCOMPARE(fixture.windowShown, 2);
        QTest::qWait(0);
        // Still 1, the call for "evt-9"; the broken payload added none.
        QCOMPARE(fixture.sent().size(), 1);
    }

    void otherMethodsAreNotImplemented_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("register") << "register";
        QTest::newRow("tokenChanged from the library") << "tokenChanged";
        // Method names are matched exactly, so "Prepare" is not "prepare".
        QTest::newRow("case differs") << "Prepare";
    }

    void otherMethodsAreNotImplemented()
    {
        QFETCH(QString, method);
        PushHostFixture fixture;
        // No "prepare" comes first: an unknown method gets its answer whether or not the library
        // is listening.
        const std::optional<channels::MethodResult> reply = fixture.library.call(kPushChannelName, method);
        QVERIFY(reply.has_value());
        QVERIFY(reply->isNotImplemented());
    }

    void frontRule_data()
    {
        QTest::addColumn<bool>("applicationActive");
        QTest::addColumn<bool>("hasWindow");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("windowActive");
        // The expected answer: true means the desktop should show the notification, false that the
        // window is in front and the library is told instead.
        QTest::addColumn<bool>("shown");
        QTest::newRow("window active in front") << true << true << true << false << true << false;
        QTest::newRow("window behind another of ours") << true << true << true << false << false << true;
        // Visible and active as in the first row; being minimised is enough by itself to count as
        // not in front.
        QTest::newRow("window minimised") << true << true << true << true << true << true;
        QTest::newRow("window hidden to the tray") << true << true << false << false << false << true;
        // The window's own active flag is true here, so the application's state has to be checked
        // separately.
        QTest::newRow("application in the background") << false << true << true << false << true << true;
        QTest::newRow("no main window") << true << false << false << false << false << true;
    }

    void frontRule()
    {
        QFETCH(bool, applicationActive);
        QFETCH(bool, hasWindow);
        QFETCH(bool, visible);
        QFETCH(bool, minimised);
        QFETCH(bool, windowActive);
        QFETCH(bool, shown);
        // Stays empty for the "no main window" row, whose three window columns are then unused.
        std::optional<MainWindowFront> window;
        if (hasWindow)
            window = MainWindowFront{.visible = visible, .minimised = minimised, .active = windowActive};
        // Tests the rule as a plain function of its inputs. The fixture replaces this decision
        // with its front flag, so the other tests do not cover it.
        QCOMPARE(shouldPresentSystemNotification(applicationActive, window), shown);
    }
};

QTEST_MAIN(TestPushChannelHost)
#include "tst_push_channel_host.moc"
