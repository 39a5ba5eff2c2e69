#pragma once

#include "../fakes/guarded_test_object.h"
#include "../fakes/wait_bounds.h"
#include "channels/binary_messenger.h"
#include "channels/standard_method_codec.h"

#include <QList>
#include <QString>
#include <QTest>

#include <memory>
#include <optional>

namespace vandrel::testing {

// The library's side of the host channels, scripted by a test: it calls the host's handlers as
// the library would and keeps the calls the host makes, each answered with null.
class FakeLibraryEnd {
public:
    explicit FakeLibraryEnd(channels::BinaryMessenger& libraryEnd)
        : m_end(libraryEnd)
    {
    }

    // The host's reply to one call, decoded; none when no bytes came back, fails the test when
    // nothing came back at all.
    std::optional<channels::MethodResult> call(const QString& channel, const QString& method,
                                               const channels::ChannelValue& arguments = {})
    {
        auto replied = std::make_shared<bool>(false);
        auto result = std::make_shared<std::optional<channels::MethodResult>>();
        m_end.send(channel,
                   channels::StandardMethodCodec::encodeMethodCall(channels::MethodCall(method, arguments)),
                   [replied, result](std::optional<QByteArray> bytes) {
                       *replied = true;
                       if (bytes)
                           *result = channels::StandardMethodCodec::decodeEnvelope(*bytes);
                   });
        if (!vandrel::testing::waitFor([&] { return *replied; }))
            vandrel::testing::abandonTest(
                qPrintable(QStringLiteral("the host channel %1 never answered %2").arg(channel, method)),
                __FILE__, __LINE__);
        return *result;
    }

    // Takes the host's calls on `channel` from now on.
    void listen(const QString& channel)
    {
        m_end.setMessageHandler(
            channel, [this, channel](const QByteArray& message, channels::BinaryMessenger::Reply reply) {
                m_received.append({channel, channels::StandardMethodCodec::decodeMethodCall(message)});
                if (reply)
                    reply(channels::StandardMethodCodec::encodeSuccessEnvelope({}));
            });
    }

    struct Received {
        QString channel;
        channels::MethodCall call;
    };
    const QList<Received>& received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

private:
    channels::BinaryMessenger& m_end;
    QList<Received> m_received;
};

} // namespace vandrel::testing
