// The host's end of the push channel on this platform: there is no remote push service, so
// "prepare" reports a platform that is not configured and the library's registrar rests.

#include "host/app_delegate.h"

#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QTest>

#include <optional>

using namespace vandrel;

namespace {

// Calls the push channel that AppDelegate installs, from the library's side of a ChannelHub. Each
// test builds its own hub and delegate, installs the channel on the host end, then sends one
// encoded call through libraryCall, which turns the event loop until the answer is in. "prepare"
// must succeed while reporting nothing configured; "register" must come back as not implemented.
const QString kHostPushChannel = QStringLiteral("com.tolbrine.lumadeck_mobile/push");

// The reply to one call from the library side, or none when nothing came back.
std::optional<channels::MethodResult> libraryCall(channels::ChannelHub& hub, const QString& method,
                                                  const channels::ChannelValue& arguments)
{
    std::optional<channels::MethodResult> result;
    bool replied = false;
    // The callback writes to this function's locals by reference, so the function must not return
    // before it has run.
    hub.libraryEnd().send(
        kHostPushChannel,
        channels::StandardMethodCodec::encodeMethodCall(channels::MethodCall(method, arguments)),
        [&](std::optional<QByteArray> bytes) {
            replied = true;
            // A reply without bytes leaves the result empty, which is why the tests check
            // has_value() before they look inside.
            if (bytes)
                result = channels::StandardMethodCodec::decodeEnvelope(*bytes);
        });
    // Giving up ends the whole program: returning here would leave the pending callback with
    // references to dead locals.
    if (!QTest::qWaitFor([&] { return replied; }))
        qFatal("the host push channel never answered");
    return result;
}

} // namespace

class TestHostPushChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void prepareReportsAnUnconfiguredPlatform();
    void otherCallsAreNotImplemented();
};

void TestHostPushChannel::prepareReportsAnUnconfiguredPlatform()
{
    // Declared before the delegate so that it is destroyed after it.
    channels::ChannelHub hub;
    AppDelegate delegate;
    delegate.installPushChannel(hub.hostEnd());
    QVERIFY(delegate.pushChannel() != nullptr);
    const std::optional<channels::MethodResult> reply =
        libraryCall(hub, QStringLiteral("prepare"),
                    channels::ChannelValue(channels::ChannelMap{{"sound_enabled", true}}));
    QVERIFY(reply.has_value());
    QVERIFY(reply->isSuccess());
    QCOMPARE(reply->value().value(QStringLiteral("configured")), channels::ChannelValue(false));
    QCOMPARE(reply->value().value(QStringLiteral("permission")), channels::ChannelValue("unavailable"));
    QVERIFY(reply->value().value(QStringLiteral("token")).isNull());
}

void TestHostPushChannel::otherCallsAreNotImplemented()
{
    channels::ChannelHub hub;
    AppDelegate delegate;
    delegate.installPushChannel(hub.hostEnd());
    const std::optional<channels::MethodResult> reply =
        libraryCall(hub, QStringLiteral("register"), channels::ChannelValue());
    QVERIFY(reply.has_value());
    QVERIFY(reply->isNotImplemented());
}

QTEST_MAIN(TestHostPushChannel)
#include "tst_host_push_channel.moc"
