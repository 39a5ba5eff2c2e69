#pragma once

// What the IM endpoint tests share: a client on a loopback server with a counting token
// fetcher, and the two table checks every API area runs (what goes on the wire and what comes
// back; which argument rule fails before anything is sent).
#include "base/errors.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "im_test_support.h"
#include "net/im/im_client.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_errors.h"
#include "records/im/im_history.h"
#include "records/im/im_live_frames.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "records/im/im_room_records.h"
#include "records/im/push_installation.h"

#include <QTest>

#include "test_metatypes.h"
#include <functional>

using namespace std::chrono_literals;

namespace vandrel::testing::endpoints {

using namespace vandrel;
using namespace vandrel::testing;
using Reply = FakeHttpServer::Reply;

// Runs one operation against the client and sums its result up as text.
using Call = std::function<QString(ImClient&)>;

} // namespace vandrel::testing::endpoints

// Declared before the first row type use below: a specialization after it does not compile.
Q_DECLARE_METATYPE(vandrel::testing::endpoints::Call)

namespace vandrel::testing::endpoints {

inline const RoomClientMetadata kMetadata =
    RoomClientMetadata::create(7, {QStringLiteral("managed-file-read-v2")}, QStringLiteral("1.4.2"));

inline QString q(const char* text) { return QString::fromUtf8(text); }

inline QString dumped(const Json& json) { return QString::fromStdString(json.dump()); }

inline QString ids(const QList<qint64>& values)
{
    QStringList texts;
    for (qint64 value : values)
        texts.append(QString::number(value));
    return texts.join(QLatin1Char(','));
}

inline QList<qint64> range(qint64 count)
{
    QList<qint64> values;
    for (qint64 i = 1; i <= count; ++i)
        values.append(i);
    return values;
}

inline PushInstallationUpsert sampleUpsert()
{
    return PushInstallationUpsert{q("app-1"), q("macos"),      q("apns"), q("device-token"),
                                  QString(),  q("production"), true,      QString(43, QLatin1Char('L'))};
}

struct Fixture {
    FakeHttpServer server;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client =
        ImClient::bearer(server.url(q("/im/")).toString(), kMetadata, cache.get());

    Fixture() { Log::resetForTesting(); }
    ~Fixture()
    {
        drainEvents();
        Log::resetForTesting();
    }
};

inline void addOperationColumns()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("result");
}

// One row: the call sends exactly one request with the expected method, target and body,
// and sums up the decoded answer as `result`.
inline void checkOperation()
{
    QFETCH(Call, call);
    QFETCH(Reply, reply);
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QString, body);
    QFETCH(QString, result);
    Fixture f;
    f.server.setHandler([reply](const FakeHttpServer::Request&) { return reply; });

    QCOMPARE(call(*f.client), result);

    QCOMPARE(f.server.requestCount(), 1);
    const FakeHttpServer::Request request = f.server.lastRequest();
    QCOMPARE(QString::fromLatin1(request.method), method);
    QCOMPARE(QString::fromUtf8(request.target), target);
    QCOMPARE(QString::fromUtf8(request.body), body);
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(request.header("X-Room-Client"), QByteArray("vandrel"));
    QCOMPARE(request.hasHeader("Content-Type"), !body.isEmpty());
}

inline void addArgumentColumns()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
}

// One row: the call fails with the named argument rule before any token or request.
inline void checkArgumentsFirst()
{
    QFETCH(Call, call);
    QFETCH(QString, name);
    QFETCH(QString, message);
    Fixture f;

    try {
        call(*f.client);
        QFAIL("no argument error");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), name);
        QCOMPARE(error.message(), message);
    }
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.fetcher->exchanges, 0);
}

} // namespace vandrel::testing::endpoints
