/*
 * Drives PraxenArtifactAccess along its whole path: agree on the contract, prepare an upload, PUT
 * the bytes, finalize and resolve, with both far ends faked. PraxenAccessKit joins the parts.
 * Commands go to a scripted hub that records them, while file bytes go to a fake HTTPS server at
 * the address named in the prepare answer. Answers have to be queued before the operation that
 * uses them, because an empty queue answers a status request with revision 1 and refuses other
 * commands. praxenOutcomeOf turns a finished task into a comparable value, and the recorded
 * commands and the loader's counts show what was asked for and how often.
 */
#include "net/praxen/praxen_artifact_access.h"

#include "fake_https_server.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include "records/json_input.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QTest>
#include <QtCore/qfloat16.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

using namespace vandrel;
using vandrel::testing::awaitTask;
using vandrel::testing::FakeHttpServer;
using vandrel::testing::FakeHttpsServer;

namespace {

// The parse result is dereferenced without a check, so this is meant for literals that are known
// to parse.
Json praxenJson(const char* text) { return *parseOutsideJson(QByteArray(text)); }

// A well-formed digest for prepare requests. It does not belong to the bytes that are uploaded:
// praxenBytesRequest computes the digest of its own content, and an upload passes although the two
// differ.
const char* const kPraxenSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A status answer offering just the artifact contract. Its revision decides what the access later
// shows in contract().
Json praxenStatusWithRevision(qint64 revision)
{
    Json data = Json::object();
    data["contracts"] = Json::array({Json{{"id", "artifact_contract_v1"}, {"revision", revision}}});
    return data;
}

// A hub connection for the artifact commands: answers are scripted per command kind (oldest
// first; the status request answers revision 1 when nothing is queued), every command is
// recorded.
class FakePraxenArtifactHub final : public PraxenArtifactHubChannel {
public:
    // One queue per command kind, so a test may script different kinds in any order; the order
    // counts only within a kind.
    QHash<QString, std::deque<ArtifactHubCommandResult>> answers;
    // The kind and payload of each request in the order of arrival, across all kinds. Tests use
    // positions in it, such as index 0 for the status request.
    QList<std::pair<QString, Json>> commands;
    int closeCount = 0;

    void answer(const QString& kind, Json data)
    {
        answers[kind].push_back(ArtifactHubCommandResult{.ok = true, .data = std::move(data)});
    }
    void refuse(const QString& kind, std::optional<QString> code)
    {
        // Without a code the refusal carries an empty optional, which is a case of its own in the
        // mapping test.
        answers[kind].push_back(ArtifactHubCommandResult{.ok = false, .errorCode = std::move(code)});
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const auto& command : commands)
            out << command.first;
        return out;
    }

    QCoro::Task<ArtifactHubCommandResult> request(QString kind, Json payload) override
    {
        // Recorded before an answer is looked up, so refused and unscripted commands are counted
        // too.
        commands.append({kind, payload});
        // The lookup creates an empty queue for a kind not seen before, so an unscripted kind and
        // a used-up one are treated alike below.
        auto& queue = answers[kind];
        if (queue.empty()) {
            // Lets tests that are not about negotiation leave it out. It also makes a second
            // negotiation succeed once a scripted bad status has been used up.
            if (kind == PraxenArtifactAuthorityTransport::kStatusRequest)
                co_return ArtifactHubCommandResult{.ok = true, .data = praxenStatusWithRevision(1)};
            // An unscripted command is refused like a real one, so a test that forgot an answer
            // sees an unavailable failure and does not hang.
            co_return ArtifactHubCommandResult{.ok = false,
                                               .errorCode = QStringLiteral("ARTIFACT_UNAVAILABLE")};
        }
        // Taken out as a copy before the pop, since a reference to the front would no longer be
        // valid afterwards.
        ArtifactHubCommandResult result = queue.front();
        queue.pop_front();
        co_return result;
    }
    QCoro::Task<> close() override
    {
        // Closing is just counted and the hub goes on answering, so a command sent after a close
        // would still show up in the record.
        ++closeCount;
        co_return;
    }
};

// What the loader handed out: the hub (or none while `noHub`) and how often it was asked.
struct PraxenLoaderProbe {
    // The probe owns the hub from the start, so a test can queue answers before the loader has
    // handed it out.
    std::shared_ptr<FakePraxenArtifactHub> hub = std::make_shared<FakePraxenArtifactHub>();
    bool noHub = false;
    int loads = 0;
    QList<bool> forceRefreshes;
};

// The probe is passed by value, so the coroutine shares its ownership for as long as it runs.
QCoro::Task<std::shared_ptr<PraxenArtifactHubChannel>> praxenLoad(std::shared_ptr<PraxenLoaderProbe> probe,
                                                                  bool forceRefresh)
{
    // Counted before noHub is looked at: an attempt that gives no hub is still a load.
    ++probe->loads;
    probe->forceRefreshes << forceRefresh;
    if (probe->noHub)
        co_return std::shared_ptr<PraxenArtifactHubChannel>();
    co_return std::shared_ptr<PraxenArtifactHubChannel>(probe->hub);
}

// Joins the real access object to a fake hub and a fake HTTPS server. The probe and the server
// stay reachable, so a test can script them before an operation and read them after it.
struct PraxenAccessKit {
    std::shared_ptr<PraxenLoaderProbe> probe = std::make_shared<PraxenLoaderProbe>();
    std::shared_ptr<FakeHttpsServer> server = std::make_shared<FakeHttpsServer>();
    std::shared_ptr<PraxenArtifactAccess> access;

    PraxenAccessKit()
    {
        // The client configuration comes from the fake server itself, so that the PUT runs through
        // the real byte transport against it.
        auto bytes = std::make_shared<IoArtifactUploadByteTransport>(server->clientConfiguration());
        // The loader captures a copy of the shared pointer and not the kit, so it stays valid
        // without referring back to the kit.
        auto authority = std::make_shared<PraxenArtifactAuthorityTransport>(
            [probe = probe](bool forceRefresh) { return praxenLoad(probe, forceRefresh); }, bytes);
        access = std::make_shared<PraxenArtifactAccess>(authority);
    }

    FakePraxenArtifactHub& hub() { return *probe->hub; }

    // The prepare answer for an upload written to this kit's server.
    Json prepareAnswer(qint64 maxBytes) const
    {
        Json data = Json::object();
        data["upload_session_id"] = "us_1";
        QUrl url = server->url(QStringLiteral("/artifact/upload/tok_9"));
        // The scheme is set explicitly, so the write address is handed out as https whatever url()
        // returns. The path must match the one that the PUT tests register.
        url.setScheme(QStringLiteral("https"));
        data["write_url"] = url.toString().toStdString();
        data["expires_at"] = "2030-01-02T03:04:05Z";
        data["max_bytes"] = maxBytes;
        return data;
    }
};

// Only the size varies, as the limits are tested against it. The scope c_1 is also the one that
// the finalize checks expect.
ArtifactUploadPrepareRequestV1 praxenPrepareRequest(qint64 size)
{
    return ArtifactUploadPrepareRequestV1::create(
        ArtifactScope::conversation(QStringLiteral("c_1")), QStringLiteral("upload_1"),
        QStringLiteral("报表.csv"), QStringLiteral("text/csv"), size, QString::fromLatin1(kPraxenSha));
}

// The content and the declared size are separate arguments, so a test can declare a size that the
// bytes do not have. The digest is always that of the actual content.
ArtifactUploadBytesRequest praxenBytesRequest(const QByteArray& content, qint64 size,
                                              const ArtifactUploadPrepareResponseV1& prepared,
                                              QList<qint64>* progress = nullptr)
{
    auto buffer = std::make_shared<QBuffer>();
    // The data has to be set before the buffer is opened, since QBuffer ignores setData while it
    // is open.
    buffer->setData(content);
    buffer->open(QIODevice::ReadOnly);
    return ArtifactUploadBytesRequest{
        .stream = buffer,
        .cancellation = std::make_shared<ArtifactCancellationSignal>(),
        .size = size,
        .contentType = QStringLiteral("text/csv"),
        .onProgress =
            [progress](qint64 sent, qint64) {
                // The list is the caller's and is held by plain pointer, so it has to outlive the
                // upload. Null means that nobody wants the progress.
                if (progress)
                    progress->append(sent);
            },
        .prepared = prepared,
        .sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()),
    };
}

// The access failure a task ends with; a format failure is reported by its reason.
struct PraxenOutcome {
    // Set for an access failure. A format failure leaves it empty and fills formatReason, and a
    // success leaves both empty, so a test that expects success has to look at both.
    std::optional<ArtifactTransportErrorKind> kind;
    bool retriable = false;
    QString formatReason;
};

// Runs the task to its end and drops its result. The two exception types caught here are the
// expected ways to fail; another type passes through and fails the test.
template <typename T> PraxenOutcome praxenOutcomeOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const ArtifactAccessException& failure) {
        return PraxenOutcome{failure.kind(), failure.retriable(), {}};
    } catch (const ArtifactFormatException& failure) {
        return PraxenOutcome{std::nullopt, false, failure.reason()};
    }
    return PraxenOutcome{};
}

} // namespace

// Needed to use the optional kind as a column in putOutcomes. The macro has to be used outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(std::optional<vandrel::ArtifactTransportErrorKind>)

class TestPraxenArtifactAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // When this first check fails, Qt Test skips the rest of the tests, so a fake server that
    // cannot listen gives one clear failure instead of many confusing ones.
    void initTestCase() { QVERIFY(FakeHttpsServer().isListening()); }

    // The columns give three results. A revision means that the contract was agreed on, a
    // formatReason means a malformed list, and neither means a readable status without the
    // artifact contract, which ends as upgradeRequired.
    void negotiatesTheContract_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<std::optional<qint64>>("revision");
        QTest::addColumn<QString>("formatReason");

        // Entries must be sorted by id. "a_contract" comes before "artifact_contract_v1" because
        // the underscore has a lower code than the letter r; the next row swaps the two and is
        // refused.
        QTest::newRow("sorted list") << QByteArray(R"({"contracts":[{"id":"a_contract","revision":2},)"
                                                   R"({"id":"artifact_contract_v1","revision":3}]})")
                                     << std::optional<qint64>(3) << QString();
        QTest::newRow("same entries out of order") << QByteArray(
            R"({"contracts":[{"id":"artifact_contract_v1","revision":3},{"id":"a_contract","revision":2}]})")
                                                   << std::optional<qint64>()
                                                   << QStringLiteral("invalid:contracts");
        // Null counts as offering no contract, like a missing key, and not as a malformed list.
        QTest::newRow("null contracts")
            << QByteArray(R"({"contracts":null})") << std::optional<qint64>() << QString();
        QTest::newRow("no contracts key")
            << QByteArray(R"({"version":"1"})") << std::optional<qint64>() << QString();
        QTest::newRow("artifact contract absent")
            << QByteArray(R"({"contracts":[{"id":"chat_v1","revision":1}]})") << std::optional<qint64>()
            << QString();
        // Zero is refused as malformed, although the entry is otherwise complete; the fake hub's
        // default of 1 is accepted.
        QTest::newRow("revision zero")
            << QByteArray(R"({"contracts":[{"id":"artifact_contract_v1","revision":0}]})")
            << std::optional<qint64>() << QStringLiteral("invalid:contracts");
        // An unknown key inside an entry is an error, while the unknown "version" key beside
        // contracts, two rows up from the previous one, is not.
        QTest::newRow("extra entry key")
            << QByteArray(R"({"contracts":[{"id":"artifact_contract_v1","revision":1,"x":1}]})")
            << std::optional<qint64>() << QStringLiteral("invalid:contracts");
        // Equal neighbours break the order as well, so the ids have to rise strictly.
        QTest::newRow("duplicate ids")
            << QByteArray(R"({"contracts":[{"id":"b","revision":1},{"id":"b","revision":1}]})")
            << std::optional<qint64>() << QStringLiteral("invalid:contracts");
        QTest::newRow("not a list") << QByteArray(R"({"contracts":{"id":"artifact_contract_v1"}})")
                                    << std::optional<qint64>() << QStringLiteral("invalid:contracts");
        Json many = Json::array();
        // Counting from 10 gives c10 to c26, all with two digits and therefore in sorted order.
        // Starting at 0 would place c10 after c9 and make the order a second reason for the
        // refusal.
        for (int i = 0; i < 17; ++i)
            many.push_back(Json{{"id", "c" + std::to_string(i + 10)}, {"revision", 1}});
        const QByteArray seventeen = QByteArray::fromStdString(Json{{"contracts", many}}.dump());
        QTest::newRow("seventeen entries")
            << seventeen << std::optional<qint64>() << QStringLiteral("invalid:contracts");
    }

    void negotiatesTheContract()
    {
        QFETCH(QByteArray, status);
        QFETCH(std::optional<qint64>, revision);
        QFETCH(QString, formatReason);

        PraxenAccessKit kit;
        // Just this first status request is scripted. A second one gets the fake's default,
        // revision 1, which the retry further down depends on.
        kit.hub().answer(PraxenArtifactAuthorityTransport::kStatusRequest, *parseOutsideJson(status));
        const ArtifactResolveRequestV1 request{.scope = ArtifactScope::conversation(QStringLiteral("c_1")),
                                               .artifactId = QStringLiteral("art_1")};
        // Queued for all rows. Where the negotiation fails, it stays in the queue and answers the
        // second resolve.
        kit.hub().answer(PraxenArtifactAuthorityTransport::kResolve,
                         praxenJson(R"({"schema_version":1,"state":"converting","artifact_id":"art_1",)"
                                    R"("purpose":"preview","retry_after_ms":250,"preview_job_version":1})"));
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->resolve(request));

        QCOMPARE(outcome.formatReason, formatReason);
        if (revision) {
            QVERIFY(!outcome.kind);
            // The snapshot has the agreed revision and, as no upload has been prepared yet, the
            // general maximum kArtifactMaxBytes.
            QCOMPARE(kit.access->contract(), ArtifactContractSnapshot::create(revision, kArtifactMaxBytes));
            QCOMPARE(kit.hub().kinds(), (QStringList{"status_request", "praxen_artifact_resolve"}));
            QCOMPARE(kit.hub().commands.at(0).second, Json::object());
            return;
        }
        // A malformed list has no kind to compare, since it ends as a format failure; its reason
        // has been checked above.
        if (formatReason.isEmpty())
            QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::upgradeRequired));
        QCOMPARE(kit.access->contract(), ArtifactContractSnapshot::empty());
        // Nothing was resolved, and the next operation negotiates again.
        QCOMPARE(kit.hub().kinds(), QStringList{"status_request"});
        (void)praxenOutcomeOf(kit.access->resolve(request));
        // The second resolve negotiates with the default status and then goes through, so a failed
        // negotiation is not remembered.
        QCOMPARE(kit.hub().kinds(),
                 (QStringList{"status_request", "status_request", "praxen_artifact_resolve"}));
        // Both attempts use the same hub connection: a bad status answer is no reason to load
        // another.
        QCOMPARE(kit.probe->loads, 1);
    }

    void refusedCommandsMapTheirCode_data()
    {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<ArtifactTransportErrorKind>("kind");
        QTest::addColumn<bool>("retriable");

        // The code is trimmed and its case ignored before it is looked up, so this row gives the
        // same result as the plain one after it.
        QTest::newRow("expired, padded lower case")
            << std::optional<QString>(QStringLiteral("  access_expired "))
            << ArtifactTransportErrorKind::expired << true;
        QTest::newRow("expired") << std::optional<QString>(QStringLiteral("ACCESS_EXPIRED"))
                                 << ArtifactTransportErrorKind::expired << true;
        // A code that is not known and a missing code share one fallback, unavailable and worth
        // another try.
        QTest::newRow("unknown code") << std::optional<QString>(QStringLiteral("NOPE"))
                                      << ArtifactTransportErrorKind::unavailable << true;
        QTest::newRow("no code") << std::optional<QString>() << ArtifactTransportErrorKind::unavailable
                                 << true;
        // In this table a revoked artifact and a conflict are final, and the other rows allow
        // another try. The flag goes with the kind and does not come from the hub.
        QTest::newRow("revoked") << std::optional<QString>(QStringLiteral("ARTIFACT_REVOKED"))
                                 << ArtifactTransportErrorKind::revoked << false;
        QTest::newRow("origin missing") << std::optional<QString>(QStringLiteral("ORIGIN_MISSING"))
                                        << ArtifactTransportErrorKind::originMissing << true;
        QTest::newRow("preview failed") << std::optional<QString>(QStringLiteral("PREVIEW_FAILED"))
                                        << ArtifactTransportErrorKind::previewFailed << true;
        QTest::newRow("conflict") << std::optional<QString>(QStringLiteral("ARTIFACT_CONFLICT"))
                                  << ArtifactTransportErrorKind::conflict << false;
    }

    void refusedCommandsMapTheirCode()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(ArtifactTransportErrorKind, kind);
        QFETCH(bool, retriable);

        PraxenAccessKit kit;
        // The status request is left to the default answer, so the negotiation passes and the
        // refusal belongs to the resolve itself.
        kit.hub().refuse(PraxenArtifactAuthorityTransport::kResolve, code);
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->resolve(ArtifactResolveRequestV1{
            .scope = ArtifactScope::room(QStringLiteral("r_1")), .artifactId = "art_1"}));
        QCOMPARE(outcome.kind, std::optional(kind));
        QCOMPARE(outcome.retriable, retriable);
    }

    void commandDataMustBeAnObject()
    {
        PraxenAccessKit kit;
        // The command is accepted by the hub, but its data is a list. That ends as a format
        // failure with a reason and not as an access failure with a kind.
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadFinalize, Json::array());
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->finalizeUpload(
            ArtifactUploadFinalizeRequestV1::create(ArtifactScope::conversation("c_1"), "us_1")));
        QCOMPARE(outcome.formatReason, QStringLiteral("invalid:command_data"));
    }

    void missingHubIsRetriedByTheNextOperation()
    {
        PraxenAccessKit kit;
        kit.probe->noHub = true;
        const auto request = praxenPrepareRequest(10);
        PraxenOutcome outcome = praxenOutcomeOf(kit.access->prepareUpload(request));
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::unavailable));
        // A missing hub may turn up later, so the failure allows another try. After a close the
        // same kind is final instead.
        QVERIFY(outcome.retriable);
        kit.probe->noHub = false;
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadPrepare, kit.prepareAnswer(4096));
        // The same request now passes on the same access object, so the failed load has left
        // nothing behind that blocks it.
        const auto prepared = awaitTask(kit.access->prepareUpload(request));
        QCOMPARE(prepared.maxBytes, qint64(4096));
        // Two loads, one per attempt, and neither asks for a forced refresh.
        QCOMPARE(kit.probe->forceRefreshes, (QList<bool>{false, false}));
        // The one hub connection stays in use.
        (void)praxenOutcomeOf(kit.access->discardDraftUpload());
        // Still two: the discard uses the connection that the second prepare loaded.
        QCOMPARE(kit.probe->loads, 2);
    }

    void preparationTracksTheGrantedMaximum()
    {
        PraxenAccessKit kit;
        // 10485760 is less than kArtifactMaxBytes, so the check below can tell the granted maximum
        // from the general one.
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadPrepare, kit.prepareAnswer(10485760));
        const auto prepared = awaitTask(kit.access->prepareUpload(praxenPrepareRequest(1000)));
        // The granted maximum replaces the general one in the contract, and the later size checks
        // use it.
        QCOMPARE(kit.access->contract().maxUploadBytes, std::optional<qint64>(10485760));
        QCOMPARE(kit.hub().commands.last().second, praxenPrepareRequest(1000).toJson());

        // Refused before anything is announced or sent.
        const int commandsBefore = int(kit.hub().commands.size());
        // 20000000 is over the granted 10485760, so this is refused locally. Before the first
        // grant the general maximum would have applied.
        PraxenOutcome outcome = praxenOutcomeOf(kit.access->prepareUpload(praxenPrepareRequest(20000000)));
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::oversize));
        // The buffer holds just 8 bytes: the declared size is what is checked, before the stream
        // is read.
        outcome = praxenOutcomeOf(
            kit.access->uploadBytes(praxenBytesRequest(QByteArray(8, 'x'), 20000000, prepared)));
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::oversize));
        QVERIFY(!outcome.retriable);
        // The hub has received no further command and the server no request, so both refusals were
        // made without asking either of them.
        QCOMPARE(int(kit.hub().commands.size()), commandsBefore);
        QCOMPARE(kit.server->requestCount(), 0);
    }

    void preparationGrantingTooMuchOrTooLittleIsRefused_data()
    {
        // The request is for 1000 bytes. A grant of 999 could not hold the file, and 200000000 is
        // over the ceiling, so both are refused although the hub agreed.
        QTest::addColumn<qint64>("granted");
        QTest::newRow("past the ceiling") << qint64(200000000);
        QTest::newRow("below the expected size") << qint64(999);
    }

    void preparationGrantingTooMuchOrTooLittleIsRefused()
    {
        QFETCH(qint64, granted);
        PraxenAccessKit kit;
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadPrepare, kit.prepareAnswer(granted));
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->prepareUpload(praxenPrepareRequest(1000)));
        // A maximum past the ceiling is refused by the strict record decode itself.
        QVERIFY(outcome.kind == std::optional(ArtifactTransportErrorKind::oversize)
                || outcome.formatReason == QStringLiteral("invalid:max_bytes"));
        // A refused grant is not taken over: the contract keeps the general maximum and shows
        // neither 999 nor 200000000.
        QCOMPARE(kit.access->contract().maxUploadBytes, std::optional<qint64>(kArtifactMaxBytes));
    }

    // The status is what the server would answer. The content size and the declared size differ in
    // the last three rows, where the mismatch decides and not the 204.
    void putOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("contentBytes");
        QTest::addColumn<int>("declaredBytes");
        QTest::addColumn<std::optional<ArtifactTransportErrorKind>>("kind");
        QTest::addColumn<bool>("retriable");

        const auto none = std::optional<ArtifactTransportErrorKind>();
        const auto conflict = std::optional(ArtifactTransportErrorKind::conflict);
        const auto unavailable = std::optional(ArtifactTransportErrorKind::unavailable);
        const auto oversize = std::optional(ArtifactTransportErrorKind::oversize);
        QTest::newRow("204 stores") << 204 << 150000 << 150000 << none << false;
        // Storing is confirmed by 204 alone. Another 2xx status counts as a conflict and is not
        // worth repeating.
        QTest::newRow("200 is not 204") << 200 << 5000 << 5000 << conflict << false;
        // A server error is the one row here that allows another try.
        QTest::newRow("503 may pass") << 503 << 5000 << 5000 << unavailable << true;
        // The redirect is not followed, as the test below requires exactly one request for this
        // row.
        QTest::newRow("redirect") << 307 << 5000 << 5000 << conflict << false;
        // Too few bytes give conflict and too many give oversize, so the two directions of a
        // mismatch stay distinct.
        QTest::newRow("body one byte short") << 204 << 4999 << 5000 << conflict << false;
        QTest::newRow("body one byte long") << 204 << 5001 << 5000 << oversize << false;
        // 70000 bytes against 65536 declared leave 4464 too many, a surplus much larger than the
        // single byte of the row before.
        QTest::newRow("long body past a chunk") << 204 << 70000 << 65536 << oversize << false;
    }

    void putOutcomes()
    {
        QFETCH(int, status);
        QFETCH(int, contentBytes);
        QFETCH(int, declaredBytes);
        QFETCH(std::optional<ArtifactTransportErrorKind>, kind);
        QFETCH(bool, retriable);

        PraxenAccessKit kit;
        kit.server->setFallback("PUT", QStringLiteral("/artifact/upload/tok_9"),
                                FakeHttpServer::Reply::empty(status));
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadPrepare,
                         kit.prepareAnswer(kArtifactMaxBytes));
        // Prepared with the declared size, so the preparation passes and a mismatch can be noticed
        // only during the upload.
        const auto prepared = awaitTask(kit.access->prepareUpload(praxenPrepareRequest(declaredBytes)));

        QByteArray content(contentBytes, '\0');
        // The letters repeat every 26 bytes, from 'a' at 0 to 'f' at 149999. Comparing the body
        // therefore catches parts that were swapped or repeated, which a single filling byte would
        // hide.
        for (int i = 0; i < contentBytes; ++i)
            content[i] = char('a' + i % 26);
        QList<qint64> progress;
        const PraxenOutcome outcome = praxenOutcomeOf(
            kit.access->uploadBytes(praxenBytesRequest(content, declaredBytes, prepared, &progress)));
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.retriable, retriable);
        QVERIFY(outcome.formatReason.isEmpty());

        // A request may have begun before the mismatch was noticed, so the server may have seen
        // part of a body. It must not have seen the full declared length, which could pass for a
        // complete file.
        if (contentBytes != declaredBytes) {
            // Nothing of a wrong-sized body counts as stored.
            for (const auto& request : kit.server->requests())
                QVERIFY(request.body.size() < declaredBytes);
            return;
        }
        // Exactly one request also for 503 and 307: the access neither repeats the PUT nor follows
        // the redirect by itself.
        QCOMPARE(kit.server->requestCount(), 1);
        const auto request = kit.server->lastRequest();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.body, content);
        // The length is announced up front and equals the declared size.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(declaredBytes));
        QCOMPARE(request.header("content-type"), QByteArray("text/csv"));
        // The digest goes along as lower-case hex, the form that toHex gives and the one required
        // by putRefusedBeforeSending.
        QCOMPARE(request.header("X-Artifact-SHA256"),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        QVERIFY(!progress.isEmpty());
        // Progress counts bytes sent and not bytes accepted, so it reaches the full size for the
        // refused statuses too.
        QCOMPARE(progress.last(), qint64(declaredBytes));
    }

    // Each row spoils one thing: the case of the digest, the size or the length of the digest. The
    // other value is a valid one, so a single check is responsible for each refusal.
    void putRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("sha");
        QTest::addColumn<qint64>("size");
        QTest::newRow("upper-case digest") << QString::fromLatin1(kPraxenSha).toUpper() << qint64(10);
        QTest::newRow("empty file") << QString::fromLatin1(kPraxenSha) << qint64(0);
        QTest::newRow("short digest") << QStringLiteral("abc") << qint64(10);
    }

    void putRefusedBeforeSending()
    {
        QFETCH(QString, sha);
        QFETCH(qint64, size);
        PraxenAccessKit kit;
        // The granted 4096 is well above 10, so the oversize below does not come from the size
        // limit.
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadPrepare, kit.prepareAnswer(4096));
        const auto prepared = awaitTask(kit.access->prepareUpload(praxenPrepareRequest(10)));
        auto request = praxenBytesRequest(QByteArray(int(size), 'x'), size, prepared);
        // Replaces the correct digest that praxenBytesRequest computed from the content.
        request.sha256 = sha;
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->uploadBytes(request));
        // These refusals share the kind oversize and are final, since the same request could not
        // pass a second time.
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::oversize));
        QVERIFY(!outcome.retriable);
        // Counts connections and not requests: the refusal comes before the server is even
        // contacted.
        QCOMPARE(kit.server->connectionCount(), 0);
    }

    void cancelledPutIsAborted()
    {
        PraxenAccessKit kit;
        // The server would confirm the upload with 204, so a cancellation that went unnoticed
        // would show up as a success.
        kit.server->setFallback("PUT", QStringLiteral("/artifact/upload/tok_9"),
                                FakeHttpServer::Reply::empty(204));
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadPrepare,
                         kit.prepareAnswer(kArtifactMaxBytes));
        const auto prepared = awaitTask(kit.access->prepareUpload(praxenPrepareRequest(300000)));
        auto request = praxenBytesRequest(QByteArray(300000, 'z'), 300000, prepared);
        // Cancelled as the first chunk goes out.
        request.onProgress = [cancellation = request.cancellation](qint64, qint64) {
            // The handler shares the signal that the request also carries, so setting it here
            // reaches the upload that is reporting its progress.
            cancellation->cancel();
        };
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->uploadBytes(request));
        // A cancelled upload is reported as unavailable and may be tried again; there is no kind
        // of its own for it in this check.
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::unavailable));
        QVERIFY(outcome.retriable);
    }

    void uploadsFinalizesAndResolves()
    {
        PraxenAccessKit kit;
        kit.server->setFallback("PUT", QStringLiteral("/artifact/upload/tok_9"),
                                FakeHttpServer::Reply::empty(204));
        kit.hub().answer(PraxenArtifactAuthorityTransport::kUploadPrepare,
                         kit.prepareAnswer(kArtifactMaxBytes));
        // The answers are queued up front by kind, so the calls below can follow one another
        // without scripting in between.
        kit.hub().answer(
            PraxenArtifactAuthorityTransport::kUploadFinalize,
            praxenJson(
                R"({"schema_version":1,"artifact_id":"rpt_1","name":"报表.csv","mime":"text/csv",)"
                R"("size":3,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
                R"("render_type":"spreadsheet","capabilities":["download"]})"));
        kit.hub().answer(
            PraxenArtifactAuthorityTransport::kResolve,
            praxenJson(R"({"schema_version":1,"state":"ready","artifact_id":"rpt_1","purpose":"download",)"
                       R"("access_url":"https://files.example.com/v1/artifact/content/abc_1",)"
                       R"("expires_at":"2030-01-02T03:04:05Z","representation":"original",)"
                       R"("content_type":"text/csv","content_length":3,"etag":"e1","supports_range":true})"));

        const auto scope = ArtifactScope::conversation(QStringLiteral("c_1"));
        const auto prepared = awaitTask(kit.access->prepareUpload(praxenPrepareRequest(3)));
        QCOMPARE(prepared.uploadSessionId, QStringLiteral("us_1"));
        // Sends three bytes, the size given to prepare and repeated in the finalize answer and in
        // the resolved content length.
        awaitTask(kit.access->uploadBytes(praxenBytesRequest("abc", 3, prepared)));
        // The session id is taken from the prepare answer, which ties the finalize to the upload
        // just made.
        const auto descriptor = awaitTask(kit.access->finalizeUpload(
            ArtifactUploadFinalizeRequestV1::create(scope, prepared.uploadSessionId)));
        QCOMPARE(descriptor.artifactId, QStringLiteral("rpt_1"));
        // The purpose is set to download to match the scripted answer, which is for that purpose.
        const auto resolved = awaitTask(kit.access->resolve(ArtifactResolveRequestV1{
            .scope = scope, .artifactId = descriptor.artifactId, .purpose = ArtifactPurpose::download}));
        QVERIFY(resolved.ready());
        QCOMPARE(resolved.ready()->contentLength, std::optional<qint64>(3));

        // One status request serves the three commands that follow. The PUT is not in the list,
        // because the bytes go to the HTTPS server and not through the hub.
        QCOMPARE(kit.hub().kinds(),
                 (QStringList{"status_request", "praxen_artifact_upload_prepare",
                              "praxen_artifact_upload_finalize", "praxen_artifact_resolve"}));
        // Index 2 is the finalize command, after the status request and the prepare.
        QCOMPARE(kit.hub().commands.at(2).second, praxJsonFinalize());
        QCOMPARE(kit.server->lastRequest().body, QByteArray("abc"));
        QCOMPARE(kit.probe->loads, 1);
    }

    void discardIsNeverSent()
    {
        PraxenAccessKit kit;
        // Scripted once, so the first discard fails in the negotiation and the second one gets the
        // default status with revision 1.
        kit.hub().answer(PraxenArtifactAuthorityTransport::kStatusRequest,
                         praxenJson(R"({"contracts":null})"));
        PraxenOutcome outcome = praxenOutcomeOf(kit.access->discardDraftUpload());
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::upgradeRequired));
        outcome = praxenOutcomeOf(kit.access->discardDraftUpload());
        // With the contract agreed on, the discard itself is refused locally, and for good.
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::unavailable));
        QVERIFY(!outcome.retriable);
        // Both entries are status requests: the discard negotiates like the other operations but
        // does not send a command of its own.
        QCOMPARE(kit.hub().kinds(), (QStringList{"status_request", "status_request"}));
    }

    void closeReleasesTheHubOnce()
    {
        PraxenAccessKit kit;
        (void)praxenOutcomeOf(kit.access->discardDraftUpload());
        // The discard was called just to get the hub loaded, since a close without a loaded hub
        // would have nothing to release.
        QCOMPARE(kit.probe->loads, 1);
        awaitTask(kit.access->close());
        // A second close has no effect, so an owner may close again without keeping track.
        awaitTask(kit.access->close());
        QCOMPARE(kit.hub().closeCount, 1);
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->prepareUpload(praxenPrepareRequest(10)));
        QCOMPARE(outcome.kind, std::optional(ArtifactTransportErrorKind::unavailable));
        // After a close the failure is final, unlike that of a missing hub, because the access
        // does not load a hub again.
        QVERIFY(!outcome.retriable);
        QCOMPARE(kit.probe->loads, 1);
        // The one entry stems from the discard before the close; the refused prepare has sent
        // nothing.
        QCOMPARE(kit.hub().kinds(), QStringList{"status_request"});
    }

    void prepareNegotiatesBeforeAnyOperation()
    {
        PraxenAccessKit kit;
        QCOMPARE(kit.access->contract(), ArtifactContractSnapshot::empty());
        // Revision 4 differs from the fake's default of 1, so the snapshot below must come from
        // this answer.
        kit.hub().answer(PraxenArtifactAuthorityTransport::kStatusRequest, praxenStatusWithRevision(4));
        awaitTask(kit.access->prepare());
        // Settling the contract ahead of time is enough to fill the snapshot; no artifact command
        // is needed for it.
        QCOMPARE(kit.access->contract(), ArtifactContractSnapshot::create(4, kArtifactMaxBytes));
        // Settled once: neither a second prepare nor the first operation asks again.
        awaitTask(kit.access->prepare());
        kit.hub().answer(PraxenArtifactAuthorityTransport::kResolve,
                         praxenJson(R"({"schema_version":1,"state":"converting","artifact_id":"art_1",)"
                                    R"("purpose":"preview","retry_after_ms":250,"preview_job_version":1})"));
        const PraxenOutcome outcome = praxenOutcomeOf(kit.access->resolve(ArtifactResolveRequestV1{
            .scope = ArtifactScope::conversation(QStringLiteral("c_1")), .artifactId = "art_1"}));
        // A preview still being converted is a regular answer, so neither a kind nor a reason is
        // set.
        QVERIFY(!outcome.kind);
        QVERIFY(outcome.formatReason.isEmpty());
        QCOMPARE(kit.hub().kinds(), (QStringList{"status_request", "praxen_artifact_resolve"}));
        QCOMPARE(kit.probe->loads, 1);
    }

    void failedPrepareOffersNothingAndIsTriedAgain_data()
    {
        // The number selects a case of the switch in the test: 0 to 2 script a bad status answer,
        // and 3 takes the hub away.
        QTest::addColumn<int>("failure");
        QTest::newRow("status refused") << 0;
        QTest::newRow("no artifact contract") << 1;
        QTest::newRow("malformed contracts") << 2;
        QTest::newRow("no hub") << 3;
    }

    void failedPrepareOffersNothingAndIsTriedAgain()
    {
        QFETCH(int, failure);

        PraxenAccessKit kit;
        switch (failure) {
        case 0:
            // The four cases fail at different points: the command is refused, the contract is
            // absent, the list is malformed, or there is no hub to ask.
            kit.hub().refuse(PraxenArtifactAuthorityTransport::kStatusRequest,
                             QStringLiteral("ARTIFACT_UNAVAILABLE"));
            break;
        case 1:
            kit.hub().answer(PraxenArtifactAuthorityTransport::kStatusRequest,
                             praxenJson(R"({"contracts":[{"id":"chat_v1","revision":1}]})"));
            break;
        case 2:
            kit.hub().answer(PraxenArtifactAuthorityTransport::kStatusRequest,
                             praxenJson(R"({"contracts":{"id":"artifact_contract_v1"}})"));
            break;
        default:
            kit.probe->noHub = true;
            break;
        }
        // Never raises: the cards simply stay without actions.
        awaitTask(kit.access->prepare());
        // The four failures look the same from outside: an empty snapshot and no exception.
        QCOMPARE(kit.access->contract(), ArtifactContractSnapshot::empty());

        // Matters for the last case; in the others it was false already.
        kit.probe->noHub = false;
        awaitTask(kit.access->prepare());
        // The scripted bad answer is used up by now, so the second attempt gets the default status
        // with revision 1.
        QCOMPARE(kit.access->contract(), ArtifactContractSnapshot::create(1, kArtifactMaxBytes));
        // Without a hub the first attempt sent nothing, so one status request is recorded there,
        // against two in the other cases.
        QCOMPARE(kit.hub().kinds().count(QStringLiteral("status_request")), failure == 3 ? 1 : 2);
    }

    void prepareAfterCloseOrForAStaleSessionAsksNothing()
    {
        PraxenAccessKit closed;
        awaitTask(closed.access->close());
        awaitTask(closed.access->prepare());
        QCOMPARE(closed.access->contract(), ArtifactContractSnapshot::empty());
        // Closing an access that was not used loads no hub, and a later prepare does not load one
        // either.
        QCOMPARE(closed.probe->loads, 0);

        PraxenAccessKit guardedKit;
        bool current = false;
        // The guard reads the local flag by reference, so the test can change the answer while the
        // guarded access exists.
        SessionGuardedArtifactAccess guardedAccess(guardedKit.access, [&current] { return current; });
        awaitTask(guardedAccess.prepare());
        // While the session is not current, prepare returns without an exception and the wrapped
        // access is not asked to load its hub.
        QCOMPARE(guardedKit.probe->loads, 0);
        current = true;
        // The condition is asked again for this call, so the earlier refusal does not stick.
        awaitTask(guardedAccess.prepare());
        QVERIFY(guardedAccess.contract().canPresentArtifacts());
        QCOMPARE(guardedKit.hub().kinds(), QStringList{"status_request"});
    }

private:
    // The payload expected for the finalize command; its scope and session id have to match those
    // in uploadsFinalizesAndResolves. It is a plain private method and not a slot, so Qt Test does
    // not run it as a test.
    static Json praxJsonFinalize()
    {
        return ArtifactUploadFinalizeRequestV1::create(ArtifactScope::conversation(QStringLiteral("c_1")),
                                                       "us_1")
            .toJson();
    }
};

QTEST_MAIN(TestPraxenArtifactAccess)
#include "tst_praxen_artifact_access.moc"
