// The library's end of the push channel against a scripted host end over the in-process channel
// hub: what "prepare" turns into, and which host calls reach the three streams.

#include "app/system_push_platform_bridge.h"
#include "base/platform/serial_chain.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

// Plays a scripted host against the push bridge, with both ends of the channel in one process.
// Library calls such as prepare land in the script's call list and get a fixed answer, while
// messages sent from the host end come out as signals of the bridge. Data rows pair one answer or
// host call with the snapshot or signals it must produce. Order matters: host calls are handled
// only once prepare has run, and after dispose they are still answered but emit nothing.
Q_DECLARE_METATYPE(vandrel::channels::ChannelValue)

namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodResult;

// The host side: answers "prepare" as scripted and records what it was asked.
struct PushHostScript {
    // Declared first because members are built in order and destroyed in reverse: the channel and
    // the bridge are made from this hub's ends and must go before it.
    channels::ChannelHub hub;
    channels::MethodChannel host{hub.hostEnd(), SystemPushPlatformBridge::kChannelName};
    SystemPushPlatformBridge bridge{hub.libraryEnd()};
    QList<MethodCall> calls;
    // Read on every call, so a test sets it after construction and before the call it is meant
    // for.
    MethodResult answer = MethodResult::success();

    // The handler keeps a pointer to this object, so a script has to stay where it was built; the
    // tests hold it as a local.
    PushHostScript()
    {
        host.setMethodCallHandler([this](MethodCall call) {
            // Recorded before answering, so calls that get an error or "not implemented" are
            // counted too.
            calls.append(call);
            return readyTask(answer);
        });
    }

    // Besides returning the snapshot, the first call makes the bridge start handling host calls,
    // which is why some tests run it and drop the result.
    PushDeviceSnapshot prepare(bool sound) { return awaitTask(bridge.prepare(sound)); }

    // A call of the host and the reply it got: the decoded result, or none without bytes.
    std::optional<MethodResult> hostCall(const QString& method, const ChannelValue& argument)
    {
        std::optional<MethodResult> result;
        // Kept apart from the result, because a reply without bytes leaves the result empty and
        // waiting on that alone would never end early.
        bool replied = false;
        // Encodes the call by hand instead of going through the MethodChannel, so that a reply
        // without bytes stays distinguishable from a decoded envelope.
        hub.hostEnd().send(SystemPushPlatformBridge::kChannelName,
                           channels::StandardMethodCodec::encodeMethodCall(MethodCall(method, argument)),
                           [&](std::optional<QByteArray> bytes) {
                               replied = true;
                               if (bytes)
                                   result = channels::StandardMethodCodec::decodeEnvelope(*bytes);
                           });
        // The reply callback writes to locals of this function by reference, so it has to run
        // before the function returns.
        if (!waitFor([&] { return replied; }))
            abandonTest("the push channel never answered", __FILE__, __LINE__);
        return result;
    }
};

// A payload complete enough to become an event. The message id is text and the room sequence a
// number, yet both come out as numbers: "12" and 4 are expected as "12 4".
ChannelValue pushChannelPayload(const QString& eventId)
{
    return ChannelValue(ChannelMap{{"event_id", eventId},
                                   {"room_id", "r9"},
                                   {"event_type", "message"},
                                   {"message_id", "12"},
                                   {"room_seq", 4}});
}

} // namespace

// Each test builds its own script, so no handler state or recorded call carries over. Qt Test runs
// a function once for each row its _data partner adds.
class TestSystemPushPlatformBridge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void prepareReadsTheHostStatus_data();
    void prepareReadsTheHostStatus();
    void prepareSendsTheSoundFlag();
    void hostCallsReachTheStreams_data();
    void hostCallsReachTheStreams();
    void callsBeforeTheFirstPrepareAreNotHandled();
    void callsAfterDisposeAreAnsweredAndDropped();
    void presentNotificationCarriesThePushPayload_data();
    void presentNotificationCarriesThePushPayload();
};

void TestSystemPushPlatformBridge::prepareReadsTheHostStatus_data()
{
    // 0 is a success carrying the status, 1 an error, 2 "not implemented"; the last two ignore the
    // status column.
    QTest::addColumn<int>("answerKind");
    QTest::addColumn<ChannelValue>("status");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("permission");
    QTest::addColumn<std::optional<QString>>("token");
    using P = PushPermissionState;
    // The spaces around the token are deliberate: " tok-1 " has to come out as "tok-1".
    const ChannelValue full(ChannelMap{{"platform", "macos"},
                                       {"provider", "apns"},
                                       {"package_id", "com.x"},
                                       {"environment", "production"},
                                       {"permission", "not_determined"},
                                       {"configured", true},
                                       {"token", " tok-1 "}});
    QTest::newRow("status map") << 0 << full << true << int(P::notDetermined)
                                << std::optional<QString>(QStringLiteral("tok-1"));
    QTest::newRow("null reply") << 0 << ChannelValue() << false << int(P::unavailable)
                                << std::optional<QString>();
    QTest::newRow("not a map") << 0 << ChannelValue(QStringLiteral("granted")) << false << int(P::unavailable)
                               << std::optional<QString>();
    // Fields are read one by one: the text "true" does not count as a boolean, so configured is
    // false, but the token beside it is still taken. The missing permission reads as unavailable.
    QTest::newRow("configured as text")
        << 0 << ChannelValue(ChannelMap{{"configured", "true"}, {"token", "t"}}) << false
        << int(P::unavailable) << std::optional<QString>(QStringLiteral("t"));
    // The full map stands here only to fill the column; it is not sent, so nothing of it may show
    // in the snapshot.
    QTest::newRow("error reply") << 1 << full << false << int(P::unavailable) << std::optional<QString>();
    QTest::newRow("not implemented") << 2 << full << false << int(P::unavailable) << std::optional<QString>();
}

void TestSystemPushPlatformBridge::prepareReadsTheHostStatus()
{
    QFETCH(int, answerKind);
    QFETCH(ChannelValue, status);
    PushHostScript script;
    script.answer = answerKind == 0   ? MethodResult::success(status)
                    : answerKind == 1 ? MethodResult::error(QStringLiteral("push_failed"))
                                      : MethodResult::notImplemented();
    const PushDeviceSnapshot snapshot = script.prepare(true);
    QTEST(snapshot.configured, "configured");
    QTEST(int(snapshot.permission), "permission");
    QTEST(snapshot.token, "token");
    // Expected in every row, also where the host sent no platform or environment, so the bridge
    // has to fill both in without the host's help.
    QCOMPARE(snapshot.platform, QStringLiteral("macos"));
    QCOMPARE(snapshot.environment, QStringLiteral("production"));
}

void TestSystemPushPlatformBridge::prepareSendsTheSoundFlag()
{
    PushHostScript script;
    (void)script.prepare(false);
    (void)script.prepare(true);
    // Two prepares give two host calls: the second is not served from the first one's answer.
    QCOMPARE(script.calls.size(), 2);
    QCOMPARE(script.calls[0].method(), QStringLiteral("prepare"));
    // The whole argument map is compared, so an extra key would fail as well as a wrong flag.
    QCOMPARE(script.calls[0].arguments(), ChannelValue(ChannelMap{{"sound_enabled", false}}));
    QCOMPARE(script.calls[1].arguments(), ChannelValue(ChannelMap{{"sound_enabled", true}}));
}

void TestSystemPushPlatformBridge::hostCallsReachTheStreams_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<ChannelValue>("argument");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<int>("stateChanges");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("token trimmed") << "tokenChanged" << ChannelValue(" abc \n") << QStringList{"abc"} << 0
                                   << QStringList();
    // Trimming leaves an empty text, and an empty token is not announced.
    QTest::newRow("blank token") << "tokenChanged" << ChannelValue("   ") << QStringList() << 0
                                 << QStringList();
    // A number is not turned into the text "5"; only text counts as a token.
    QTest::newRow("numeric token") << "tokenChanged" << ChannelValue(5) << QStringList() << 0
                                   << QStringList();
    QTest::newRow("permission changed")
        << "permissionChanged" << ChannelValue() << QStringList() << 1 << QStringList();
    QTest::newRow("opened") << "notificationOpened" << pushChannelPayload("ev-1") << QStringList() << 0
                            << QStringList{"ev-1 r9 12 4 opened"};
    QTest::newRow("received") << "notificationReceived" << pushChannelPayload("ev-2") << QStringList() << 0
                              << QStringList{"ev-2 r9 12 4 received"};
    QTest::newRow("payload not a map")
        << "notificationReceived" << ChannelValue("ev-3") << QStringList() << 0 << QStringList();
    // An event id alone is not enough: without the room and message fields no event is emitted.
    QTest::newRow("payload without intent")
        << "notificationOpened" << ChannelValue(ChannelMap{{"event_id", "ev-4"}}) << QStringList() << 0
        << QStringList();
    QTest::newRow("unknown method") << "somethingElse" << ChannelValue("x") << QStringList() << 0
                                    << QStringList();
}

void TestSystemPushPlatformBridge::hostCallsReachTheStreams()
{
    QFETCH(QString, method);
    QFETCH(ChannelValue, argument);
    // The prepare that follows is needed, since without it the bridge would not handle the call
    // under test.
    PushHostScript script;
    (void)script.prepare(true);
    QStringList tokens;
    QStringList events;
    int stateChanges = 0;
    connect(&script.bridge, &PushPlatformBridge::tokenChanged, this, [&](const QString& t) { tokens << t; });
    connect(&script.bridge, &PushPlatformBridge::stateChanged, this, [&] { ++stateChanges; });
    connect(&script.bridge, &PushPlatformBridge::notificationEvent, this,
            [&](const PushNotificationEvent& e) {
                // Flattens an event to event id, room id, message id, room sequence and kind, so
                // one text comparison covers them all.
                events << QStringLiteral("%1 %2 %3 %4 %5")
                              .arg(e.intent.eventId, e.intent.roomId)
                              .arg(e.intent.messageId)
                              .arg(e.intent.roomSeq)
                              .arg(e.opened ? "opened" : "received");
            });
    const std::optional<MethodResult> reply = script.hostCall(method, argument);
    QVERIFY(reply.has_value());
    // Holds for every row, including unreadable payloads and the unknown method: the host gets a
    // success with null and cannot tell that a call was ignored.
    QCOMPARE(reply->kind(), MethodResult::Kind::Success);
    QCOMPARE(reply->value(), ChannelValue());
    // Checked right after the reply without further waiting, so the signals have to be emitted
    // before the bridge answers.
    QTEST(tokens, "tokens");
    QTEST(stateChanges, "stateChanges");
    QTEST(events, "events");
}

void TestSystemPushPlatformBridge::callsBeforeTheFirstPrepareAreNotHandled()
{
    PushHostScript script;
    QSignalSpy events(&script.bridge, &PushPlatformBridge::notificationEvent);
    const std::optional<MethodResult> reply =
        script.hostCall(QStringLiteral("notificationOpened"), pushChannelPayload(QStringLiteral("ev-1")));
    // Either form means that nobody took the call: no reply bytes at all, or an envelope that says
    // so.
    QVERIFY(!reply || reply->kind() == MethodResult::Kind::NotImplemented);
    QCOMPARE(events.count(), 0);
    QVERIFY(!script.bridge.isHandlerInstalled());
}

void TestSystemPushPlatformBridge::callsAfterDisposeAreAnsweredAndDropped()
{
    PushHostScript script;
    (void)script.prepare(true);
    awaitTask(script.bridge.dispose());
    // The spies start after dispose, so they count only what the two late host calls cause.
    QSignalSpy events(&script.bridge, &PushPlatformBridge::notificationEvent);
    QSignalSpy tokens(&script.bridge, &PushPlatformBridge::tokenChanged);
    const std::optional<MethodResult> reply =
        script.hostCall(QStringLiteral("notificationReceived"), pushChannelPayload(QStringLiteral("ev-1")));
    // Unlike before the first prepare, a reply with bytes is required: the handler stays in place
    // after dispose and only the signals stop.
    QVERIFY(reply.has_value());
    QCOMPARE(reply->kind(), MethodResult::Kind::Success);
    QCOMPARE(reply->value(), ChannelValue());
    (void)script.hostCall(QStringLiteral("tokenChanged"), ChannelValue("tok"));
    QCOMPARE(events.count(), 0);
    QCOMPARE(tokens.count(), 0);
}

// The library's own notification goes to the host as a pushed one's payload would; what the host
// answers (an error, nothing at all) never reaches the caller.
void TestSystemPushPlatformBridge::presentNotificationCarriesThePushPayload_data()
{
    QTest::addColumn<int>("answerKind"); // 0 null, 1 error, 2 not implemented
    QTest::newRow("shown") << 0;
    QTest::newRow("refused") << 1;
    QTest::newRow("a host without it") << 2;
}

void TestSystemPushPlatformBridge::presentNotificationCarriesThePushPayload()
{
    QFETCH(int, answerKind);
    PushHostScript script;
    script.answer = answerKind == 0   ? MethodResult::success()
                    : answerKind == 1 ? MethodResult::error(QStringLiteral("invalid_notification"))
                                      : MethodResult::notImplemented();
    awaitTask(script.bridge.presentNotification(LocalMessageNotification{.title = QStringLiteral("设计部"),
                                                                         .body = QStringLiteral("周敏：样衣"),
                                                                         .roomId = QStringLiteral("r9"),
                                                                         .messageId = 601,
                                                                         .roomSeq = 6}));
    // No prepare came before, so presenting does not depend on it.
    QCOMPARE(script.calls.size(), 1);
    QCOMPARE(script.calls[0].method(), QStringLiteral("presentNotification"));
    // The event id is built from the room and its sequence: "r9" and 6 give "local:r9:6". Message
    // id and sequence travel as text here.
    const ChannelValue payload(ChannelMap{{"event_id", "local:r9:6"},
                                          {"room_id", "r9"},
                                          {"message_id", "601"},
                                          {"room_seq", "6"},
                                          {"event_type", "im.message.local"}});
    QCOMPARE(script.calls[0].arguments(),
             ChannelValue(ChannelMap{{"title", "设计部"}, {"body", "周敏：样衣"}, {"payload", payload}}));

    // Once disposed nothing more goes out.
    awaitTask(script.bridge.dispose());
    // Message 602 differs from the first one, so the unchanged call count cannot come from
    // skipping a repeat.
    awaitTask(script.bridge.presentNotification(LocalMessageNotification{
        .title = QStringLiteral("设计部"), .roomId = QStringLiteral("r9"), .messageId = 602, .roomSeq = 7}));
    QCOMPARE(script.calls.size(), 1);
}

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestSystemPushPlatformBridge)
#include "tst_system_push_platform_bridge.moc"
