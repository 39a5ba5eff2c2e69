/*
 * Drives an ArtifactAccess through two wrappers, one that checks a session around the calls it
 * forwards and one that refuses the operations, and compares what comes out. The table tests name
 * an operation; runAccessOperation() makes that call with fixed arguments, waits for it and
 * reduces the outcome to a string. Behind the guard sits ScriptedInnerAccess, whose call log shows
 * whether a request got through and whose hook can flip the flag that the guard's predicate reads.
 * The remaining tests check contract snapshots, the cancellation signal and the exception text
 * directly.
 */
#include "net/artifact/artifact_access.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The operations that runAccessOperation() can start. contract() and close() are left out because
// their rules differ: the first is not a task and the second skips the session check, so they have
// tests of their own.
enum class AccessOperation { resolve, prepareUpload, uploadBytes, finalizeUpload, discardDraftUpload };

// Sixty-four '0' characters, the length of a SHA-256 digest in hex. The descriptor, the prepare
// request and the upload request share it, so they agree on the digest.
const QString kAccessSha = QString(64, u'0');

// Serves both as the inner access's answer to prepareUpload() and as the prepared session inside
// the uploadBytes() request. The time is a fixed UTC instant, so repeated calls build the same
// value whatever the clock says.
ArtifactUploadPrepareResponseV1 accessPrepared()
{
    return ArtifactUploadPrepareResponseV1{QStringLiteral("us_1"),
                                           QUrl(QStringLiteral("https://h/artifact/upload/us_1")),
                                           QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC), 1000};
}

ArtifactDescriptorV1 accessDescriptor()
{
    return ArtifactDescriptorV1::create(QStringLiteral("art_1"), QStringLiteral("a.pdf"),
                                        QStringLiteral("application/pdf"), 3, kAccessSha,
                                        ArtifactRenderType::pdf, {ArtifactCapability::download});
}

// An inner access that answers at once: it counts calls, runs `duringCall` while an operation is
// in progress (where a test makes the session stale) and fails when told to.
class ScriptedInnerAccess final : public ArtifactAccess {
public:
    ArtifactContractSnapshot contract() const override { return ArtifactContractSnapshot::create(1, 1000); }

    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override
    {
        // step() runs inside the coroutine body, so an exception from it is kept in the task and
        // surfaces where the task is awaited, as a failing network call would.
        step(QStringLiteral("resolve ") + request.artifactId);
        co_return ResolveResultV1{ArtifactTerminalResult{ArtifactResolveState::blocked, request.purpose}};
    }
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override
    {
        step(QStringLiteral("prepare ") + request.clientUploadId);
        co_return accessPrepared();
    }
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override
    {
        // Logs the declared size, not the buffer's content, which is not read here: a request of
        // size 3 is logged as "bytes 3".
        step(QStringLiteral("bytes %1").arg(request.size));
        co_return;
    }
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override
    {
        step(QStringLiteral("finalize ") + request.uploadSessionId);
        co_return accessDescriptor();
    }
    QCoro::Task<void> discardDraftUpload() override
    {
        step(QStringLiteral("discard"));
        co_return;
    }
    QCoro::Task<void> close() override
    {
        // Bypasses step(), so neither duringCall nor fail has an effect on closing.
        calls.append(QStringLiteral("close"));
        co_return;
    }

    // Entries in call order, made of the operation's word and, where it has a telling argument,
    // that argument, such as "resolve art_1".
    QStringList calls;
    // May stay empty; step() tests it before calling.
    std::function<void()> duringCall;
    // Makes step() throw a retriable conflict. The guard's own failure differs in both kind and
    // flag, so the text alone tells which side failed.
    bool fail = false;

private:
    // The order matters: the call is logged first, so a failing operation still shows up in calls,
    // and the hook runs before the throw.
    void step(const QString& call)
    {
        calls.append(call);
        if (duringCall)
            duringCall();
        if (fail)
            throw ArtifactAccessException(ArtifactTransportErrorKind::conflict, true);
    }
};

// Runs one operation and sums its outcome up: "ok" or the failure's text.
QString runAccessOperation(ArtifactAccess& access, AccessOperation operation)
{
    const ArtifactScope scope = ArtifactScope::room(QStringLiteral("r1"));
    try {
        // There is no default case, so a compiler that checks enum switches can point out an
        // operation added to the enum but not here.
        switch (operation) {
        case AccessOperation::resolve:
            awaitTask(access.resolve(
                ArtifactResolveRequestV1{scope, QStringLiteral("art_1"), ArtifactPurpose::preview}));
            break;
        case AccessOperation::prepareUpload:
            awaitTask(access.prepareUpload(
                ArtifactUploadPrepareRequestV1::create(scope, QStringLiteral("cu_1"), QStringLiteral("a.pdf"),
                                                       QStringLiteral("application/pdf"), 3, kAccessSha)));
            break;
        case AccessOperation::uploadBytes: {
            auto buffer = std::make_shared<QBuffer>();
            // Three bytes, in step with the size of 3 declared in the request below.
            buffer->setData("abc");
            awaitTask(
                access.uploadBytes(ArtifactUploadBytesRequest{buffer,
                                                              std::make_shared<ArtifactCancellationSignal>(),
                                                              3,
                                                              QStringLiteral("application/pdf"),
                                                              {},
                                                              accessPrepared(),
                                                              kAccessSha}));
            break;
        }
        case AccessOperation::finalizeUpload:
            awaitTask(access.finalizeUpload(
                ArtifactUploadFinalizeRequestV1::create(scope, QStringLiteral("us_1"))));
            break;
        case AccessOperation::discardDraftUpload:
            awaitTask(access.discardDraftUpload());
            break;
        }
    } catch (const ArtifactAccessException& e) {
        // Other exception types are not caught and end the test, so an unexpected failure cannot
        // pass for an expected text.
        return e.toString();
    }
    return QStringLiteral("ok");
}

// What the guard reports for a stale session, whether it noticed before or after the inner call.
// It is not retriable.
const QString kStale = QStringLiteral("ArtifactAccessException(kind: ArtifactTransportErrorKind.unavailable, "
                                      "retriable: false)");
// The text of the exception that step() throws. Expecting it unchanged shows that the guard passes
// inner failures through without rewording them.
const QString kInnerConflict =
    QStringLiteral("ArtifactAccessException(kind: ArtifactTransportErrorKind.conflict, "
                   "retriable: true)");
// The answer of UnavailableArtifactAccess to the operations in its table.
const QString kUpgrade =
    QStringLiteral("ArtifactAccessException(kind: ArtifactTransportErrorKind.upgradeRequired, "
                   "retriable: false)");

} // namespace

// Lets the enum be a test table column. The macro has to stand at global scope, hence after the
// unnamed namespace closes, and before the first addColumn() that uses the type.
Q_DECLARE_METATYPE(AccessOperation)

class TestArtifactAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row added
    // there.
    void guardedOperations_data();
    void guardedOperations();
    void guardedContractChecksAtOnce();
    void guardedCloseIsNeverChecked();
    void unavailableAccess_data();
    void unavailableAccess();
    void contractSnapshots_data();
    void contractSnapshots();
    void cancellationFiresOnce();
    void exceptionText();
};

void TestArtifactAccess::guardedOperations_data()
{
    QTest::addColumn<AccessOperation>("operation");
    QTest::addColumn<QString>("innerCall");
    QTest::addColumn<bool>("currentBefore");
    QTest::addColumn<bool>("staleDuringCall");
    QTest::addColumn<bool>("innerFails");
    QTest::addColumn<QString>("result");

    const QList<std::pair<AccessOperation, QString>> operations = {
        {AccessOperation::resolve, QStringLiteral("resolve art_1")},
        {AccessOperation::prepareUpload, QStringLiteral("prepare cu_1")},
        {AccessOperation::uploadBytes, QStringLiteral("bytes 3")},
        {AccessOperation::finalizeUpload, QStringLiteral("finalize us_1")},
        {AccessOperation::discardDraftUpload, QStringLiteral("discard")},
    };
    // Gives four rows per operation, 20 in all, with names such as "bytes 3: stale during".
    for (const auto& [operation, call] : operations) {
        const QByteArray name = call.toUtf8();
        QTest::newRow((name + ": current").constData())
            << operation << call << true << false << false << "ok";
        // With currentBefore false the inner log must stay empty, unlike in the next row, which
        // ends in the same text but does reach the inner access.
        QTest::newRow((name + ": stale before").constData())
            << operation << call << false << false << false << kStale;
        // The inner operation succeeded, but its session went stale meanwhile.
        QTest::newRow((name + ": stale during").constData())
            << operation << call << true << true << false << kStale;
        QTest::newRow((name + ": inner failure").constData())
            << operation << call << true << false << true << kInnerConflict;
    }
}

void TestArtifactAccess::guardedOperations()
{
    QFETCH(AccessOperation, operation);
    QFETCH(QString, innerCall);
    QFETCH(bool, currentBefore);
    QFETCH(bool, staleDuringCall);
    QFETCH(bool, innerFails);
    QFETCH(QString, result);

    auto inner = std::make_shared<ScriptedInnerAccess>();
    // Shared between the hook, which writes it, and the guard's predicate, which reads it, so both
    // see one flag.
    auto current = std::make_shared<bool>(currentBefore);
    inner->fail = innerFails;
    // For "stale during" the predicate gives true before the call; the inner access logs the call
    // and this hook sets the flag to false; the check afterwards then turns a finished result into
    // kStale.
    if (staleDuringCall)
        inner->duringCall = [current] { *current = false; };
    SessionGuardedArtifactAccess guarded(inner, [current] { return *current; });

    QCOMPARE(runAccessOperation(guarded, operation), result);
    // A stale session never reaches the service.
    QCOMPARE(inner->calls, currentBefore ? QStringList{innerCall} : QStringList());
}

void TestArtifactAccess::guardedContractChecksAtOnce()
{
    auto inner = std::make_shared<ScriptedInnerAccess>();
    bool current = true;
    // Capturing by reference is enough here: the flag is declared before the guard and so outlives
    // it.
    SessionGuardedArtifactAccess guarded(inner, [&current] { return current; });
    QCOMPARE(guarded.contract(), ArtifactContractSnapshot::create(1, 1000));

    current = false;
    try {
        (void)guarded.contract();
        // Reached only if contract() returned. The stale check has to throw from the call itself,
        // as there is no task to carry the failure.
        QFAIL("a stale session gave a contract");
    } catch (const ArtifactAccessException& e) {
        QCOMPARE(e.toString(), kStale);
    }
}

void TestArtifactAccess::guardedCloseIsNeverChecked()
{
    auto inner = std::make_shared<ScriptedInnerAccess>();
    int checks = 0;
    // Answers "stale" and counts its calls, so a guard that asked would be caught twice: by a
    // refused close and by a count above 0. Closing has to work after the session has ended.
    SessionGuardedArtifactAccess guarded(inner, [&checks] {
        ++checks;
        return false;
    });
    awaitTask(guarded.close());
    QCOMPARE(inner->calls, QStringList{QStringLiteral("close")});
    QCOMPARE(checks, 0);
}

void TestArtifactAccess::unavailableAccess_data()
{
    QTest::addColumn<AccessOperation>("operation");
    QTest::newRow("resolve") << AccessOperation::resolve;
    QTest::newRow("prepare") << AccessOperation::prepareUpload;
    QTest::newRow("bytes") << AccessOperation::uploadBytes;
    QTest::newRow("finalize") << AccessOperation::finalizeUpload;
    QTest::newRow("discard") << AccessOperation::discardDraftUpload;
}

void TestArtifactAccess::unavailableAccess()
{
    QFETCH(AccessOperation, operation);
    const std::shared_ptr<UnavailableArtifactAccess> access = UnavailableArtifactAccess::instance();
    // Compares the pointers: both calls must hand out the same shared object.
    QCOMPARE(access, UnavailableArtifactAccess::instance());
    QCOMPARE(access->contract(), ArtifactContractSnapshot::empty());
    QVERIFY(!access->contract().canPresentArtifacts());
    QCOMPARE(runAccessOperation(*access, operation), kUpgrade);
    // Closing must succeed even here; an exception would leave the test and fail it.
    awaitTask(access->close());
}

void TestArtifactAccess::contractSnapshots_data()
{
    QTest::addColumn<std::optional<qint64>>("revision");
    QTest::addColumn<std::optional<qint64>>("maxBytes");
    // Holds either the two flags of an accepted snapshot or the reason text of a refused pair, so
    // one column covers both outcomes.
    QTest::addColumn<QString>("result");

    const std::optional<qint64> none;
    QTest::newRow("empty") << none << none << "present=0 upload=0";
    QTest::newRow("revision only") << std::optional<qint64>(1) << none << "present=1 upload=0";
    // 104857600 is 100 * 1024 * 1024, the largest limit accepted; the last row is one byte above
    // it and is refused.
    QTest::newRow("revision and limit")
        << std::optional<qint64>(3) << std::optional<qint64>(104857600) << "present=1 upload=1";
    // A limit without a revision offers nothing.
    QTest::newRow("limit only") << none << std::optional<qint64>(5) << "present=0 upload=0";
    // Together with the rows using 1, this puts the lowest valid revision at 1.
    QTest::newRow("revision 0") << std::optional<qint64>(0) << none << "invalid:contract_revision";
    QTest::newRow("limit 0") << std::optional<qint64>(1) << std::optional<qint64>(0) << "invalid:max_bytes";
    QTest::newRow("limit past 100 MiB")
        << std::optional<qint64>(1) << std::optional<qint64>(104857601) << "invalid:max_bytes";
}

void TestArtifactAccess::contractSnapshots()
{
    QFETCH(std::optional<qint64>, revision);
    QFETCH(std::optional<qint64>, maxBytes);
    QFETCH(QString, result);

    QString outcome;
    try {
        // Throws on an out-of-range value, which skips the formatting below and leaves the reason
        // as the outcome.
        const auto snapshot = ArtifactContractSnapshot::create(revision, maxBytes);
        outcome = QStringLiteral("present=%1 upload=%2")
                      .arg(int(snapshot.canPresentArtifacts()))
                      .arg(int(snapshot.canUpload()));
    } catch (const ArtifactFormatException& e) {
        outcome = e.reason();
    }
    QCOMPARE(outcome, result);
}

void TestArtifactAccess::cancellationFiresOnce()
{
    ArtifactCancellationSignal signal;
    QSignalSpy spy(&signal, &ArtifactCancellationSignal::cancelled);
    QVERIFY(!signal.isCancelled());
    signal.cancel();
    // The second call must change nothing: the flag stays set and the spy, connected before the
    // first call, still counts one emission.
    signal.cancel();
    QVERIFY(signal.isCancelled());
    QCOMPARE(spy.count(), 1);
}

void TestArtifactAccess::exceptionText()
{
    const ArtifactAccessException oversize(ArtifactTransportErrorKind::oversize, false);
    QCOMPARE(oversize.toString(),
             QStringLiteral(
                 "ArtifactAccessException(kind: ArtifactTransportErrorKind.oversize, retriable: false)"));
    // Code that catches only std::exception gets the same text through what().
    QCOMPARE(QString::fromUtf8(oversize.what()), oversize.toString());
    QCOMPARE(oversize.kind(), ArtifactTransportErrorKind::oversize);
    QVERIFY(!oversize.retriable());
}

// The test class with Q_OBJECT is declared in this .cpp, so its moc output has to be included
// after it.
QTEST_MAIN(TestArtifactAccess)
#include "tst_artifact_access.moc"
