/*
 * Runs the artifact access made by makePraxenArtifactAccess against a scripted websocket hub and a
 * fake HTTPS file server, all under a fake clock. A test first stores the hub's answers by command
 * kind, then awaits operations on the access, and finally checks both the results and the commands
 * the hub recorded. One test walks through prepare, upload, finalize and resolve, the other feeds
 * single resolve answers and compares the failure that comes out. Failures are turned into text so
 * that different exception types can be compared with one expected string.
 */
#include "fake_clock.h"
#include "fake_https_server.h"
#include "fake_websocket_server.h"
#include "net/praxen/praxen_artifact_hub_channel.h"
#include "records/json_input.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// A hub that answers the artifact commands of staff 7: the status request with a contracts
// list, every other command with the result set for its kind (a refusal when none is, no
// answer at all when it is null).
// Commands are recorded in the order they arrive.
class PraxenChannelHub : public QObject {
public:
    FakeWebSocketServer server;
    // Keyed by command kind. A missing key and a null value differ: the first gets the default
    // reply, the second gets silence.
    QHash<QString, Json> answers;
    QList<Json> commands;

    PraxenChannelHub()
    {
        connect(&server, &FakeWebSocketServer::textReceived, this,
                [this](int connection, const QString& text) { onText(connection, text); });
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const Json& command : commands)
            out << QString::fromStdString(command["kind"].get<std::string>());
        return out;
    }

private:
    void onText(int connection, const QString& text)
    {
        // Text that does not parse becomes a null Json, which the object check below drops. That
        // check has to come first, because the kind lookups need an object. Hello and heartbeat
        // messages are neither recorded nor answered, so the tests can compare exact command
        // lists.
        const Json command = parseOutsideJson(text.toUtf8()).value_or(Json());
        if (!command.is_object() || command["kind"] == Json("hello") || command["kind"] == Json("heartbeat"))
            return;
        // Recorded before the silence check, so a command that gets no answer still shows up in
        // kinds().
        commands.append(command);
        const QString kind = QString::fromStdString(command["kind"].get<std::string>());
        if (answers.contains(kind) && answers.value(kind).is_null())
            return;
        Json reply = Json::object();
        // The reply repeats the command's corr_id, tying it to the request it answers.
        reply["corr_id"] = command["corr_id"];
        reply["routing_key"] = "lumadeck:staff:7";
        // The command is already appended here, so replies count from 1: the first recorded
        // command is answered with seq 1, the second with seq 2.
        reply["seq"] = commands.size();
        reply["ts"] = 1;
        if (kind == QLatin1String("status_request")) {
            reply["kind"] = "status_response";
            // Unless a test stores its own status answer, the contract is offered at revision 2,
            // the value the upload test later reads back from contract().
            reply["payload"] = answers.value(
                kind,
                Json{{"contracts", Json::array({Json{{"id", "artifact_contract_v1"}, {"revision", 2}}})}});
        } else {
            reply["kind"] = "command_result";
            // A copy of the stored answer, so adding op below leaves the entry in answers
            // unchanged for the next command of that kind.
            Json payload = answers.value(kind, Json{{"ok", false}, {"error_code", "ARTIFACT_UNAVAILABLE"}});
            payload["op"] = command["kind"];
            reply["payload"] = payload;
        }
        server.sendText(QString::fromStdString(reply.dump()), connection);
    }
};

QCoro::Task<PraxenHubTransportHandle> makePraxenChannelClient(QString url, std::shared_ptr<QList<bool>> loads,
                                                              bool forceRefresh)
{
    // One entry is added for each client made, so the length of the list counts clients and each
    // value tells whether a refresh was forced.
    loads->append(forceRefresh);
    co_return adoptPraxenHubTransport(new PraxenHubClient(
        PraxenHubCredential::create(url, QStringLiteral("vandrel-staff-7"), QStringLiteral("tok"),
                                    QStringLiteral("inst"), QStringLiteral("7"))));
}

// The optional is dereferenced unchecked, so the text must be valid JSON.
Json praxenChannelJson(const char* text) { return *parseOutsideJson(QByteArray(text)); }

// The failure an operation ends with, named: the access kind and retriable flag, the format
// reason, or the hub client failure.
template <typename T> QString praxenChannelFailureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const ArtifactAccessException& failure) {
        return artifactEnumNameText(failure.kind())
               + (failure.retriable() ? QStringLiteral(", retriable") : QString());
    } catch (const ArtifactFormatException& failure) {
        return failure.reason();
    } catch (const PraxenHubClientException& failure) {
        return failure.toString();
    }
    return QStringLiteral("none");
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so hub, file
// server, load list and access are new every time and no answers or recorded commands carry over.
class TestPraxenArtifactHubChannel : public QObject {
    Q_OBJECT

    FakeClock* m_clock = nullptr;
    std::unique_ptr<ScopedClock> m_scope;
    std::unique_ptr<PraxenChannelHub> m_hub;
    std::unique_ptr<FakeHttpsServer> m_files;
    std::shared_ptr<QList<bool>> m_loads;
    std::shared_ptr<PraxenArtifactAccess> m_access;

    const ArtifactScope m_scopeC1 = ArtifactScope::conversation(QStringLiteral("c_1"));

    // Stores a success result for a command kind, replacing an earlier one. Refusals and malformed
    // results are inserted into answers directly.
    void answer(const QString& kind, Json data)
    {
        m_hub->answers.insert(kind, Json{{"ok", true}, {"error_code", nullptr}, {"data", std::move(data)}});
    }

private Q_SLOTS:
    void init()
    {
        m_clock = new FakeClock();
        m_scope = std::make_unique<ScopedClock>(*m_clock);
        m_hub = std::make_unique<PraxenChannelHub>();
        m_files = std::make_unique<FakeHttpsServer>();
        m_loads = std::make_shared<QList<bool>>();
        // The hub must exist by now, since the address comes from its running server.
        const QString url = m_hub->server.url(QStringLiteral("/ws")).toString();
        m_access = makePraxenArtifactAccess(
            [url, loads = m_loads](bool forceRefresh) {
                // The lambda is no coroutine itself. It passes url and loads by value into one, so
                // the coroutine keeps its own copies and does not depend on the lambda's captures.
                return makePraxenChannelClient(url, loads, forceRefresh);
            },
            std::make_shared<IoArtifactUploadByteTransport>(m_files->clientConfiguration()));
    }

    void cleanup()
    {
        // The access is closed while its servers still exist. After the upload test this is a
        // second close, so closing twice has to work.
        awaitTask(m_access->close());
        m_access.reset();
        m_hub.reset();
        m_files.reset();
        // Events left over from the teardown are handled while the fake clock is still in place.
        // The scope refers to the clock, so it goes next and the clock is deleted last.
        drainEvents();
        m_scope.reset();
        delete m_clock;
    }

    void artifactOperationsTravelAsHubCommands()
    {
        QUrl writeUrl = m_files->url(QStringLiteral("/artifact/upload/tok_9"));
        writeUrl.setScheme(QStringLiteral("https"));
        // The path must match the write_url given out by the prepare answer below, or the PUT
        // would not get this empty 204 reply.
        m_files->setFallback("PUT", QStringLiteral("/artifact/upload/tok_9"),
                             FakeHttpServer::Reply::empty(204));
        // The limit of 1000 bytes is well above the 3 bytes sent, and is expected to appear as
        // maxUploadBytes once prepare has returned.
        answer(QStringLiteral("praxen_artifact_upload_prepare"),
               Json{{"upload_session_id", "us_1"},
                    {"write_url", writeUrl.toString().toStdString()},
                    {"expires_at", "2030-01-02T03:04:05Z"},
                    {"max_bytes", 1000}});
        answer(QStringLiteral("praxen_artifact_upload_finalize"),
               praxenChannelJson(
                   R"({"schema_version":1,"artifact_id":"rpt_1","name":"a.csv","mime":"text/csv",)"
                   R"("size":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",)"
                   R"("render_type":"spreadsheet","capabilities":["download"]})"));
        answer(QStringLiteral("praxen_artifact_resolve"),
               praxenChannelJson(
                   R"({"schema_version":1,"state":"ready","artifact_id":"rpt_1","purpose":"download",)"
                   R"("access_url":"https://files.example.com/v1/artifact/content/abc_1",)"
                   R"("expires_at":"2030-01-02T03:04:05Z","representation":"original",)"
                   R"("content_type":"text/csv","content_length":3,"etag":"e1","supports_range":true})"));

        const QByteArray content("abc");
        const auto prepareRequest = ArtifactUploadPrepareRequestV1::create(
            m_scopeC1, QStringLiteral("upload_1"), QStringLiteral("a.csv"), QStringLiteral("text/csv"), 3,
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        const auto prepared = awaitTask(m_access->prepareUpload(prepareRequest));
        QCOMPARE(m_access->contract().maxUploadBytes, std::optional<qint64>(1000));
        QCOMPARE(m_access->contract().revision, std::optional<qint64>(2));

        auto buffer = std::make_shared<QBuffer>();
        // QBuffer ignores setData() while it is open, so the data is set before open().
        buffer->setData(content);
        buffer->open(QIODevice::ReadOnly);
        // The bytes go to the file server and not through the hub, which is why this step adds no
        // entry to the command list checked below. Designated initializers must follow the order
        // in which the members are declared.
        awaitTask(m_access->uploadBytes(ArtifactUploadBytesRequest{
            .stream = buffer,
            .cancellation = std::make_shared<ArtifactCancellationSignal>(),
            .size = 3,
            .contentType = QStringLiteral("text/csv"),
            .onProgress = [](qint64, qint64) {},
            .prepared = prepared,
            .sha256 = prepareRequest.expectedSha256,
        }));
        // Finalize uses the session id the hub returned, us_1, and not the upload_1 passed to
        // prepare.
        const auto finalizeRequest =
            ArtifactUploadFinalizeRequestV1::create(m_scopeC1, prepared.uploadSessionId);
        const auto descriptor = awaitTask(m_access->finalizeUpload(finalizeRequest));
        QCOMPARE(descriptor.artifactId, QStringLiteral("rpt_1"));
        const ArtifactResolveRequestV1 resolveRequest{
            .scope = m_scopeC1, .artifactId = QStringLiteral("rpt_1"), .purpose = ArtifactPurpose::download};
        const auto resolved = awaitTask(m_access->resolve(resolveRequest));
        QVERIFY(resolved.ready());

        // A single status request comes first and serves all three artifact commands after it.
        QCOMPARE(m_hub->kinds(), (QStringList{"status_request", "praxen_artifact_upload_prepare",
                                              "praxen_artifact_upload_finalize", "praxen_artifact_resolve"}));
        QVERIFY(m_hub->commands.at(0)["payload"] == Json::object());
        QVERIFY(m_hub->commands.at(1)["payload"] == prepareRequest.toJson());
        QVERIFY(m_hub->commands.at(2)["payload"] == finalizeRequest.toJson());
        QVERIFY(m_hub->commands.at(3)["payload"] == resolveRequest.toJson());
        // One client, one connection, one sequence for all of them.
        for (int i = 0; i < m_hub->commands.size(); ++i)
            QVERIFY(m_hub->commands.at(i)["seq"] == Json(i + 1));
        QCOMPARE(m_hub->server.connectionCount(), 1);
        // The client loader ran once for the whole sequence, without a forced refresh.
        QCOMPARE(*m_loads, QList<bool>{false});
        // The upload is still the last request the file server saw, so resolving did not fetch
        // anything from it.
        QCOMPARE(m_files->lastRequest().body, content);

        // Closing the access closes its own hub client.
        awaitTask(m_access->close());
        QVERIFY(m_hub->server.waitForDisconnected(0));
        // After closing, the failure is plain "unavailable" without the retriable flag, unlike the
        // unknown-code rows of the other test.
        QCOMPARE(praxenChannelFailureOf(m_access->resolve(resolveRequest)), QStringLiteral("unavailable"));
    }

    void hubAnswersReachTheCaller_data()
    {
        // A null resolveAnswer means that the row stores no answer of its own.
        QTest::addColumn<Json>("resolveAnswer");
        QTest::addColumn<bool>("rejectCredential");
        QTest::addColumn<QString>("failure");
        QTest::newRow("expired, any case and blanks")
            << Json{{"ok", false}, {"error_code", " access_expired "}} << false
            << QStringLiteral("expired, retriable");
        // A revoked artifact is final, so no retriable suffix is expected. An unknown or null code
        // instead falls back to a retriable "unavailable".
        QTest::newRow("revoked") << Json{{"ok", false}, {"error_code", "ARTIFACT_REVOKED"}} << false
                                 << QStringLiteral("revoked");
        QTest::newRow("code outside the mapping") << Json{{"ok", false}, {"error_code", "NOPE"}} << false
                                                  << QStringLiteral("unavailable, retriable");
        QTest::newRow("no code") << Json{{"ok", false}, {"error_code", nullptr}} << false
                                 << QStringLiteral("unavailable, retriable");
        // The hub reports success here, but data is the array [1], so the expected text is the
        // reason of a format exception and not an access kind.
        QTest::newRow("data not an object")
            << Json{{"ok", true}, {"error_code", nullptr}, {"data", Json::array({1})}} << false
            << QStringLiteral("invalid:command_data");
        QTest::newRow("credential rejected")
            << Json() << true
            << QStringLiteral("PraxenHubClientException(failure: authRejected, stage: unknown)");
    }

    void hubAnswersReachTheCaller()
    {
        QFETCH(Json, resolveAnswer);
        QFETCH(bool, rejectCredential);
        QFETCH(QString, failure);
        if (!resolveAnswer.is_null())
            m_hub->answers.insert(QStringLiteral("praxen_artifact_resolve"), resolveAnswer);
        if (rejectCredential) {
            // The hub shuts the door as soon as it sees the resolve.
            connect(&m_hub->server, &FakeWebSocketServer::textReceived, m_hub.get(),
                    [this](int, const QString& text) {
                        if (text.contains(QLatin1String("praxen_artifact_resolve")))
                            m_hub->server.close(-1, QWebSocketProtocol::CloseCodePolicyViolated,
                                                QStringLiteral("unauthorized"));
                    });
            // A null answer keeps the hub silent. Otherwise it would send its default
            // ARTIFACT_UNAVAILABLE refusal before closing, and the caller could see that instead
            // of the rejected credential.
            m_hub->answers.insert(QStringLiteral("praxen_artifact_resolve"), Json());
        }
        const ArtifactResolveRequestV1 request{
            .scope = m_scopeC1, .artifactId = QStringLiteral("rpt_1"), .purpose = ArtifactPurpose::preview};
        QCOMPARE(praxenChannelFailureOf(m_access->resolve(request)), failure);
        // The resolve appears once in every row, so even a retriable failure is handed to the
        // caller without the command being sent again.
        QCOMPARE(m_hub->kinds(), (QStringList{"status_request", "praxen_artifact_resolve"}));
    }
};

// No GUI is needed, but the sockets need the event loop of a core application. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPraxenArtifactHubChannel)
#include "tst_praxen_artifact_hub_channel.moc"
