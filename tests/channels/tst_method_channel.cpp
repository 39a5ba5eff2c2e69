/*
 * Tests MethodChannel calls from start to finish, mostly between the two ends of a ChannelHub. A
 * typical test puts a handler on one end, starts a call on the other through invokeInto, and calls
 * drainEvents so that the queued messages and replies get through. The call's ending, whether
 * value or exception, lands in an Outcome that the test then inspects. Some tests go below the
 * channel and use raw bytes, to see how malformed calls and replies are handled. Outcomes and
 * recorded call lists are written by coroutines through pointers, so they must outlive the calls
 * that use them.
 */
#include "channel_test_support.h"

#include "channels/channel_errors.h"
#include "channels/channel_hub.h"
#include "channels/method_channel.h"
#include "channels/standard_method_codec.h"

#include <QCoroSignal>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace vandrel::channels;
using namespace vandrel::testing;

namespace {

// Both ends must use the same name, as handlers are registered and messages sent per channel name.
const QString kChannel = QStringLiteral("com.norvane.vandrel/desktop_large_text_reader");

// What an awaited invokeMethod ended with.
struct Outcome {
    // Tells a finished call from one still waiting; an empty `value` alone cannot, since failed
    // calls leave it empty too.
    bool done = false;
    // Empty after a failure. A call that succeeds with null has a value here, and that value is a
    // null ChannelValue.
    std::optional<ChannelValue> value;
    QString errorType;
    QString code;
    // Kept optional so that an error sent without a message differs from one with an empty
    // message.
    std::optional<QString> message;
    ChannelValue details;
};

// Starts running at once and goes on after the caller drops the returned task, so tests can call
// it like a plain function. The method name and arguments are taken by value because a coroutine
// keeps its own copies of such parameters, while references to temporaries would dangle after the
// first suspension. `channel` is used only to start the call, but `outcome` must stay valid until
// `done` is set.
QCoro::Task<> invokeInto(MethodChannel* channel, QString method, ChannelValue arguments, Outcome* outcome)
{
    // The two error types with fields of their own are caught first; others, such as encode and
    // decode errors, leave only their type name. An exception outside ChannelError would stay in
    // the dropped task, and `done` would remain false.
    try {
        outcome->value = co_await channel->invokeMethod(method, arguments);
    } catch (const MethodChannelError& error) {
        outcome->errorType = QString::fromLatin1(error.typeName());
        outcome->code = error.code();
        outcome->message = error.message();
        outcome->details = error.details();
    } catch (const MissingMethodError& error) {
        outcome->errorType = QString::fromLatin1(error.typeName());
        outcome->message = QString::fromUtf8(error.what());
    } catch (const ChannelError& error) {
        outcome->errorType = QString::fromLatin1(error.typeName());
    }
    outcome->done = true;
}

// Wraps a null value in `depth` lists: 0 gives null and 2 gives [[null]]. The tests use 65, one
// level more than the 64 the codec accepts.
ChannelValue deeplyNestedLists(int depth)
{
    ChannelValue value;
    for (int i = 0; i < depth; ++i)
        value = ChannelValue::List{value};
    return value;
}

// The method name picks the ending, one for each way a handler can finish: a result, an error, an
// exception or no implementation. As this is a coroutine, the throws do not reach whoever calls
// it; they are kept in the task and appear when it is awaited.
QCoro::Task<MethodResult> scriptedHandler(MethodCall call)
{
    // The reference stays good because `call` is a by-value parameter and lives in the coroutine's
    // frame.
    const QString& method = call.method();
    if (method == "echo")
        co_return MethodResult::success(ChannelMap{{"method", method}, {"arguments", call.arguments()}});
    if (method == "fail")
        co_return MethodResult::error("invalid_text", QStringLiteral("text must be a non-empty string"));
    if (method == "failWithDetails")
        co_return MethodResult::error("busy", std::nullopt, ChannelMap{{"retryIn", 5}});
    if (method == "throwChannelError")
        throw MethodChannelError("reader_unavailable", QStringLiteral("large text reader is unavailable"), 1);
    if (method == "throwMissing")
        throw MissingMethodError(kChannel, method);
    if (method == "throwStd")
        throw std::runtime_error("boom");
    if (method == "throwOther")
        throw 42;
    // The handler itself succeeds here; the failure comes later, when its result is encoded for
    // the reply.
    if (method == "replyTooDeep")
        co_return MethodResult::success(deeplyNestedLists(65));
    co_return MethodResult::notImplemented();
}

MethodChannel::Handler scripted()
{
    return [](MethodCall call) { return scriptedHandler(std::move(call)); };
}

// Takes the list as a pointer parameter, which is copied into the coroutine's frame. If the
// capturing lambda were itself the coroutine, its captures would stay in the lambda object and
// could be gone when the coroutine resumes.
QCoro::Task<MethodResult> recordingHandler(QList<MethodCall>* calls, MethodCall call)
{
    calls->append(call);
    co_return MethodResult::success();
}

// Holds "slow" calls until opened, so that replies can finish out of order.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Resumes the handlers waiting on it at that moment. A signal is not remembered, so emitting
    // it before a handler waits has no effect on that handler.
    void opened();
};

QCoro::Task<MethodResult> gatedHandler(QPointer<Gate> gate, MethodCall call)
{
    // Only "slow" waits; other methods fall through and finish at once. The QPointer turns null if
    // the gate is destroyed before the call arrives, and then "slow" does not wait either.
    if (call.method() == "slow" && gate)
        co_await qCoro(gate.data(), &Gate::opened);
    co_return MethodResult::success(call.arguments());
}

// A messenger that answers inside send(), as a messenger other than the hub may.
class InlineMessenger final : public BinaryMessenger {
public:
    // Answers with the call's own arguments, whatever the method, and does so before returning. An
    // empty `reply` is allowed and means that no answer is wanted.
    void send(const QString&, const QByteArray& message, Reply reply) override
    {
        const MethodCall call = StandardMethodCodec::decodeMethodCall(message);
        if (reply)
            reply(StandardMethodCodec::encodeSuccessEnvelope(call.arguments()));
    }
    void setMessageHandler(const QString&, Handler) override {}
};

} // namespace

class TestMethodChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersLikeTheHandlerSays_data();
    void answersLikeTheHandlerSays();
    void callsWorkInBothDirections_data();
    void callsWorkInBothDirections();
    void missingHandlerIsMissingMethod();
    void malformedCallIsAnsweredWithAnError_data();
    void malformedCallIsAnsweredWithAnError();
    void brokenReplyIsADecodeError_data();
    void brokenReplyIsADecodeError();
    void slowCallsDoNotBlockLaterOnes();
    void notifySendsWithoutWaiting();
    void destroyedChannelStopsAnswering();
    void invokingChannelMayGoAwayDuringTheCall();
    void unencodableArgumentsFailTheCall();
    void messengerMayAnswerInsideSend();
};

void TestMethodChannel::answersLikeTheHandlerSays_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<ChannelValue>("value");
    QTest::addColumn<QString>("errorType");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<ChannelValue>("details");

    const ChannelValue args = ChannelMap{{"text", "订单"}, {"n", 3}};
    QTest::newRow("success") << "echo" << ChannelValue(ChannelMap{{"method", "echo"}, {"arguments", args}})
                             << ""
                             << ""
                             << "" << ChannelValue();
    QTest::newRow("error result") << "fail" << ChannelValue() << "MethodChannelError"
                                  << "invalid_text"
                                  << "text must be a non-empty string" << ChannelValue();
    QTest::newRow("error with details, no message")
        << "failWithDetails" << ChannelValue() << "MethodChannelError"
        << "busy"
        << "<none>" << ChannelValue(ChannelMap{{"retryIn", 5}});
    QTest::newRow("not implemented") << "nope" << ChannelValue() << "MissingMethodError"
                                     << ""
                                     << "No implementation found for method nope on channel " + kChannel
                                     << ChannelValue();
    // A MethodChannelError thrown by the handler reaches the caller with its code, message and
    // details intact, as if it had been returned as an error result. The rows below show that
    // other exceptions get the general code "error", with what() as the message where there is
    // one.
    QTest::newRow("thrown channel error keeps its fields")
        << "throwChannelError" << ChannelValue() << "MethodChannelError"
        << "reader_unavailable"
        << "large text reader is unavailable" << ChannelValue(1);
    QTest::newRow("thrown missing method")
        << "throwMissing" << ChannelValue() << "MissingMethodError"
        << ""
        << "No implementation found for method throwMissing on channel " + kChannel << ChannelValue();
    QTest::newRow("thrown std exception") << "throwStd" << ChannelValue() << "MethodChannelError"
                                          << "error"
                                          << "boom" << ChannelValue();
    QTest::newRow("thrown non-standard exception") << "throwOther" << ChannelValue() << "MethodChannelError"
                                                   << "error"
                                                   << "unknown exception" << ChannelValue();
    // The caller still gets an answer when the reply cannot be encoded: the encoding error's text
    // is sent as an ordinary error instead of leaving the call waiting.
    QTest::newRow("unencodable reply")
        << "replyTooDeep" << ChannelValue() << "MethodChannelError"
        << "error"
        << "cannot encode channel value: lists and maps nested deeper than 64" << ChannelValue();
}

void TestMethodChannel::answersLikeTheHandlerSays()
{
    QFETCH(QString, method);
    QFETCH(ChannelValue, value);
    QFETCH(QString, errorType);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(ChannelValue, details);

    // Declared before the channels, so it is destroyed after them and they never outlive the ends
    // they talk through.
    ChannelHub hub;
    MethodChannel library(hub.libraryEnd(), kChannel);
    MethodChannel host(hub.hostEnd(), kChannel);
    host.setMethodCallHandler(scripted());

    Outcome outcome;
    // These arguments must equal `args` in the data slot, because the "success" row expects them
    // echoed back.
    invokeInto(&library, method, ChannelMap{{"text", "订单"}, {"n", 3}}, &outcome);
    // The hub must not deliver inside send: nothing may have finished until the events are
    // processed.
    QVERIFY(!outcome.done);
    drainEvents();
    QVERIFY(outcome.done);
    QCOMPARE(outcome.errorType, errorType);
    if (errorType.isEmpty()) {
        QCOMPARE(outcome.value, std::optional<ChannelValue>(value));
        return;
    }
    QVERIFY(!outcome.value);
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.message.value_or(QStringLiteral("<none>")), message);
    QCOMPARE(outcome.details, details);
}

void TestMethodChannel::callsWorkInBothDirections_data()
{
    QTest::addColumn<bool>("hostAnswers");
    QTest::newRow("library calls host") << true;
    QTest::newRow("host calls library") << false;
}

void TestMethodChannel::callsWorkInBothDirections()
{
    QFETCH(bool, hostAnswers);
    ChannelHub hub;
    MethodChannel host(hub.hostEnd(), kChannel);
    MethodChannel library(hub.libraryEnd(), kChannel);
    // The same test body runs with the roles swapped, which shows that neither end of the hub is
    // limited to calling or to answering.
    MethodChannel& answering = hostAnswers ? host : library;
    MethodChannel& calling = hostAnswers ? library : host;
    QList<MethodCall> calls;
    answering.setMethodCallHandler(
        [&calls](MethodCall call) { return recordingHandler(&calls, std::move(call)); });

    Outcome outcome;
    invokeInto(&calling, "getActivitySnapshot", ChannelValue(), &outcome);
    drainEvents();
    QVERIFY(outcome.done);
    // The recording handler returns success without a value, so the outcome holds a null value. An
    // empty optional here would mean that the call had failed.
    QCOMPARE(outcome.value, std::optional<ChannelValue>(ChannelValue()));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().method(), QStringLiteral("getActivitySnapshot"));
    QVERIFY(calls.first().arguments().isNull());
}

void TestMethodChannel::missingHandlerIsMissingMethod()
{
    ChannelHub hub;
    MethodChannel library(hub.libraryEnd(), kChannel);
    MethodChannel host(hub.hostEnd(), kChannel);

    Outcome none;
    invokeInto(&library, "show", ChannelValue(), &none);
    drainEvents();
    QCOMPARE(none.errorType, QStringLiteral("MissingMethodError"));

    host.setMethodCallHandler(scripted());
    // Setting an empty handler removes the earlier one. The caller then sees the same error as
    // when no handler was ever set.
    host.setMethodCallHandler({});
    Outcome removed;
    invokeInto(&library, "echo", ChannelValue(), &removed);
    drainEvents();
    QCOMPARE(removed.errorType, QStringLiteral("MissingMethodError"));
}

void TestMethodChannel::malformedCallIsAnsweredWithAnError_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("method name is a number") << hexBytes("03 01000000 00");
    QTest::newRow("arguments missing") << hexBytes("07 04 73686f77");
    // The last two rows share their beginning. With nothing after it the arguments are missing;
    // with two 00 bytes the first is read as the arguments and the second is left over, which is
    // an error rather than ignored.
    QTest::newRow("trailing bytes") << hexBytes("07 04 73686f77 00 00");
}

void TestMethodChannel::malformedCallIsAnsweredWithAnError()
{
    QFETCH(QByteArray, bytes);
    ChannelHub hub;
    MethodChannel host(hub.hostEnd(), kChannel);
    QList<MethodCall> calls;
    host.setMethodCallHandler(
        [&calls](MethodCall call) { return recordingHandler(&calls, std::move(call)); });

    // Has to be registered before the message is logged. Qt Test also fails the test if no such
    // warning appears, so this checks the logging as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^malformed call on"));
    std::optional<QByteArray> reply;
    bool answered = false;
    // Sends through the hub directly, since a MethodChannel would only produce well-formed calls.
    hub.libraryEnd().send(kChannel, bytes, [&](std::optional<QByteArray> bytes) {
        // Recorded apart from `reply`, because an answer without bytes would leave `reply` looking
        // just as it did at the start.
        answered = true;
        reply = std::move(bytes);
    });
    drainEvents();
    QVERIFY(answered);
    // Bytes that do not decode must be refused before the handler sees anything.
    QVERIFY(calls.isEmpty());
    QVERIFY(reply);
    const MethodResult result = StandardMethodCodec::decodeEnvelope(reply);
    QVERIFY(result.isError());
    QCOMPARE(result.errorCode(), QStringLiteral("malformed_call"));
    QVERIFY(result.errorMessage().has_value());
    QVERIFY(result.errorDetails().isNull());
}

void TestMethodChannel::brokenReplyIsADecodeError_data()
{
    QTest::addColumn<std::optional<QByteArray>>("reply");
    QTest::addColumn<QString>("errorType");
    QTest::newRow("garbage") << std::optional<QByteArray>(hexBytes("07 09 61")) << "ChannelDecodeError";
    QTest::newRow("unknown envelope") << std::optional<QByteArray>(hexBytes("05 00")) << "ChannelDecodeError";
    // An empty reply and an absent one both mean that nobody implements the method. Only bytes
    // that are present but cannot be read as an envelope count as a decode error.
    QTest::newRow("empty bytes") << std::optional<QByteArray>(QByteArray()) << "MissingMethodError";
    QTest::newRow("no bytes") << std::optional<QByteArray>() << "MissingMethodError";
}

void TestMethodChannel::brokenReplyIsADecodeError()
{
    QFETCH(std::optional<QByteArray>, reply);
    QFETCH(QString, errorType);
    ChannelHub hub;
    // A raw message handler stands in for the host's MethodChannel so that the reply bytes can be
    // chosen freely.
    hub.hostEnd().setMessageHandler(
        kChannel, [reply](const QByteArray&, BinaryMessenger::Reply answer) { answer(reply); });
    MethodChannel library(hub.libraryEnd(), kChannel);
    Outcome outcome;
    invokeInto(&library, "show", ChannelValue(), &outcome);
    drainEvents();
    QVERIFY(outcome.done);
    QCOMPARE(outcome.errorType, errorType);
}

void TestMethodChannel::slowCallsDoNotBlockLaterOnes()
{
    ChannelHub hub;
    Gate gate;
    MethodChannel host(hub.hostEnd(), kChannel);
    MethodChannel library(hub.libraryEnd(), kChannel);
    QPointer<Gate> gatePointer(&gate);
    host.setMethodCallHandler(
        [gatePointer](MethodCall call) { return gatedHandler(gatePointer, std::move(call)); });

    Outcome slow;
    Outcome fast;
    invokeInto(&library, "slow", "first", &slow);
    invokeInto(&library, "fast", "second", &fast);
    drainEvents();
    // Both calls have been delivered, but "slow" is suspended on the gate while the later call
    // already has its reply. The distinct arguments "first" and "second" show that each reply goes
    // back to its own call, even out of order.
    QVERIFY(!slow.done);
    QVERIFY(fast.done);
    QCOMPARE(fast.value, std::optional<ChannelValue>("second"));

    // Emitting resumes the handler; the events must be drained once more before its reply reaches
    // the caller.
    Q_EMIT gate.opened();
    drainEvents();
    QVERIFY(slow.done);
    QCOMPARE(slow.value, std::optional<ChannelValue>("first"));
}

void TestMethodChannel::notifySendsWithoutWaiting()
{
    ChannelHub hub;
    MethodChannel library(hub.libraryEnd(), "com.tolbrine.lumadeck_mobile/push");
    MethodChannel host(hub.hostEnd(), "com.tolbrine.lumadeck_mobile/push");
    QList<MethodCall> calls;
    library.setMethodCallHandler(
        [&calls](MethodCall call) { return recordingHandler(&calls, std::move(call)); });

    host.notify("tokenChanged", "abc");
    host.notify("notificationOpened", ChannelMap{{"room_id", "r1"}});
    // notify only queues the message, so nothing has arrived before the events run. Afterwards
    // both calls are there in the order they were sent.
    QVERIFY(calls.isEmpty());
    drainEvents();
    QCOMPARE(calls, (QList<MethodCall>{MethodCall("tokenChanged", "abc"),
                                       MethodCall("notificationOpened", ChannelMap{{"room_id", "r1"}})}));
    // Nobody listening is fine too.
    host.notify("nobodyHome");
    drainEvents();
    // The library's handler is still set for "nobodyHome", so that call is recorded as the third.
    // "afterRemoval" is the one sent with no handler, and the count stays at 3 without an error
    // for the sender.
    QCOMPARE(calls.size(), 3);
    library.setMethodCallHandler({});
    host.notify("afterRemoval");
    drainEvents();
    QCOMPARE(calls.size(), 3);
}

void TestMethodChannel::destroyedChannelStopsAnswering()
{
    ChannelHub hub;
    MethodChannel library(hub.libraryEnd(), kChannel);
    auto first = std::make_unique<MethodChannel>(hub.hostEnd(), kChannel);
    first->setMethodCallHandler(scripted());
    // Destroying a channel must take its handler off the hub, or a later call would reach a
    // handler whose channel is gone.
    first.reset();

    Outcome orphaned;
    invokeInto(&library, "echo", ChannelValue(), &orphaned);
    drainEvents();
    QCOMPARE(orphaned.errorType, QStringLiteral("MissingMethodError"));

    // A second object on the same name takes over, and the first one's end does not undo that.
    auto replaced = std::make_unique<MethodChannel>(hub.hostEnd(), kChannel);
    replaced->setMethodCallHandler(scripted());
    MethodChannel second(hub.hostEnd(), kChannel);
    QList<MethodCall> calls;
    second.setMethodCallHandler(
        [&calls](MethodCall call) { return recordingHandler(&calls, std::move(call)); });
    // The older object goes last, after `second` has registered under the same name. Clearing the
    // handler by name alone would remove the newer one as well.
    replaced.reset();
    Outcome answered;
    invokeInto(&library, "echo", ChannelValue(), &answered);
    drainEvents();
    // Null proves that the recording handler answered; the scripted one would have returned a map
    // for "echo".
    QCOMPARE(answered.value, std::optional<ChannelValue>(ChannelValue()));
    QCOMPARE(calls.size(), 1);
}

void TestMethodChannel::invokingChannelMayGoAwayDuringTheCall()
{
    ChannelHub hub;
    MethodChannel host(hub.hostEnd(), kChannel);
    host.setMethodCallHandler(scripted());
    auto library = std::make_unique<MethodChannel>(hub.libraryEnd(), kChannel);
    Outcome outcome;
    invokeInto(library.get(), "echo", 5, &outcome);
    // The call has started but its reply is still to come. Whatever the call needs from here on
    // must therefore not live in the MethodChannel object.
    library.reset();
    drainEvents();
    QVERIFY(outcome.done);
    QCOMPARE(outcome.value, std::optional<ChannelValue>(ChannelMap{{"method", "echo"}, {"arguments", 5}}));
}

void TestMethodChannel::unencodableArgumentsFailTheCall()
{
    ChannelHub hub;
    MethodChannel host(hub.hostEnd(), kChannel);
    QList<MethodCall> calls;
    host.setMethodCallHandler(
        [&calls](MethodCall call) { return recordingHandler(&calls, std::move(call)); });
    MethodChannel library(hub.libraryEnd(), kChannel);
    Outcome outcome;
    invokeInto(&library, "show", deeplyNestedLists(65), &outcome);
    drainEvents();
    // The call fails on the sending side, so the error is an encode error and nothing reaches the
    // host's handler.
    QCOMPARE(outcome.errorType, QStringLiteral("ChannelEncodeError"));
    QVERIFY(calls.isEmpty());
    // notify has no task to carry an error, so it throws straight to its caller.
    QVERIFY_THROWS_EXCEPTION(ChannelEncodeError, library.notify("show", deeplyNestedLists(65)));
}

void TestMethodChannel::messengerMayAnswerInsideSend()
{
    InlineMessenger messenger;
    MethodChannel channel(messenger, kChannel);
    Outcome outcome;
    invokeInto(&channel, "echo", ChannelMap{{"text", "x"}}, &outcome);
    // There is no drainEvents here: the reply comes before send returns, hence before the caller
    // could start waiting for it. The call has to keep such an early answer, or it would wait
    // forever.
    QVERIFY(outcome.done);
    QCOMPARE(outcome.value, std::optional<ChannelValue>(ChannelMap{{"text", "x"}}));
}

// A QCoreApplication is enough here: the tests need event processing for queued deliveries but no
// GUI.
QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
