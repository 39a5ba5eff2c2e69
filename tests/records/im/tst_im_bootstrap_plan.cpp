/*
 * Tests how an IM base URL and an optional stored session resolve to an auth mode and subject, how
 * upload results check and print their values, and how an unknown failure is reduced to a type
 * tag. The table-driven tests pair a _data method that fills rows with a method of the same name
 * that runs once per row, and each QFETCH must use the name and type its column was added with. In
 * these tables an empty string means that no subject or no error is expected.
 */
#include "base/errors.h"
#include "records/im/im_config.h"
#include "records/im/im_errors.h"
#include "records/im/im_upload.h"

#include <QTest>

#include <stdexcept>

using namespace vandrel;

namespace {

// Only the subject and the IM capability vary. The returned optional holds a session in every
// case, so the row without a stored session has to build an empty optional itself.
std::optional<StoredAppSession> sessionWith(const QString& sub, bool im)
{
    const Principal principal{sub,         QStringLiteral("staff"), 42, QStringLiteral("张三"), std::nullopt,
                              std::nullopt};
    const Me me{principal, QStringList{QStringLiteral("sales")}, Capabilities{im, false}, std::nullopt};
    return StoredAppSession{QStringLiteral("app-session-secret"), QStringLiteral("https://id.example/api.do"),
                            me};
}

// Its message carries a signed query, so a tag built from what() instead of the type would show up
// in the comparisons of unknownFailureTag().
class TokenLeakError : public std::runtime_error {
public:
    TokenLeakError()
        : std::runtime_error("GET https://vod.example/upload?sign=abc failed")
    {
    }
};

} // namespace

// Lets the optional travel through QVariant as a test data column. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(std::optional<StoredAppSession>)

class TestImBootstrapPlan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolve_data();
    void resolve();
    void uploadResultChecks_data();
    void uploadResultChecks();
    void uploadResultKeepsValuesAndHidesThem();
    void unknownFailureTag();
};

void TestImBootstrapPlan::resolve_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<std::optional<StoredAppSession>>("session");
    QTest::addColumn<ImAuthMode>("mode");
    QTest::addColumn<QString>("sub"); // empty: none

    const QString base = QStringLiteral("https://im.example/im");
    QTest::newRow("bearer carries the subject")
        << base << sessionWith(QStringLiteral("staff:42"), true) << ImAuthMode::bearer << "staff:42";
    // A session alone is not enough: without the capability the mode is disabled and the subject
    // is dropped.
    QTest::newRow("no IM capability")
        << base << sessionWith(QStringLiteral("staff:42"), false) << ImAuthMode::disabled << "";
    QTest::newRow("no stored session")
        << base << std::optional<StoredAppSession>() << ImAuthMode::disabled << "";
    // An empty base URL disables IM even though the session here has the capability.
    QTest::newRow("no IM service in the build")
        << "" << sessionWith(QStringLiteral("staff:42"), true) << ImAuthMode::disabled << "";
}

void TestImBootstrapPlan::resolve()
{
    QFETCH(QString, baseUrl);
    QFETCH(std::optional<StoredAppSession>, session);
    QFETCH(ImAuthMode, mode);
    QFETCH(QString, sub);

    const ImBootstrapPlan plan = ImBootstrapPlan::resolve(ImConfig{baseUrl, QString()}, session);
    QCOMPARE(plan.authMode, mode);
    // QCOMPARE leaves the method on a mismatch, so the dereference below is reached only when the
    // optional holds a value.
    QCOMPARE(plan.principalSub.has_value(), !sub.isEmpty());
    if (!sub.isEmpty())
        QCOMPARE(*plan.principalSub, sub);
}

void TestImBootstrapPlan::uploadResultChecks_data()
{
    QTest::addColumn<bool>("vod");
    QTest::addColumn<QString>("resourceId");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");

    // All three arguments are bad here, and the id is the one reported.
    QTest::newRow("doc: empty id first") << false << "" << qint64(0) << ""
                                         << "im_upload_result[doc]: resourceId must be non-empty";
    // The id is good, and the url is reported ahead of the zero byte count, which fixes the order
    // of checks as id, url, bytes.
    QTest::newRow("vod: empty url before bytes") << true << "f1" << qint64(0) << ""
                                                 << "im_upload_result[vod]: url must be non-empty";
    QTest::newRow("doc: zero bytes") << false << "d1" << qint64(0) << "https://docs.example/d1"
                                     << "im_upload_result[doc]: uploadedBytes must be a positive integer";
    QTest::newRow("vod: negative bytes") << true << "f1" << qint64(-5) << "https://vod.example/f1"
                                         << "im_upload_result[vod]: uploadedBytes must be a positive integer";
    // Only emptiness is refused: a single space passes as an id, and the url is not checked for
    // its form.
    QTest::newRow("doc: blank id is not empty") << false << " " << qint64(1) << "u"
                                                << "";
}

void TestImBootstrapPlan::uploadResultChecks()
{
    QFETCH(bool, vod);
    QFETCH(QString, resourceId);
    QFETCH(qint64, bytes);
    QFETCH(QString, url);
    QFETCH(QString, message);

    // Each row must end on one side. If the factory returns, the expected message must be empty;
    // if it throws, the message must match exactly, so an unexpected error on a good row fails
    // too.
    try {
        const ImFileUploadResult result = vod ? ImFileUploadResult::vod(resourceId, bytes, url)
                                              : ImFileUploadResult::doc(resourceId, bytes, url);
        QVERIFY2(message.isEmpty(), "expected an argument error");
        QCOMPARE(result.storage, vod ? ImFileStorage::vod : ImFileStorage::doc);
    } catch (const ArgumentError& error) {
        QCOMPARE(error.message(), message);
        // The error has no separate argument name; the field is named inside the message text.
        QVERIFY(error.name().isEmpty());
    }
}

void TestImBootstrapPlan::uploadResultKeepsValuesAndHidesThem()
{
    // The spaces around the id must survive, as values are stored without trimming.
    const ImFileUploadResult result = ImFileUploadResult::vod(QStringLiteral(" 5285890 "), 1048576,
                                                              QStringLiteral("https://vod.example/v.mp4"));
    QCOMPARE(result.storage, ImFileStorage::vod);
    QCOMPARE(result.resourceId, QStringLiteral(" 5285890 "));
    QCOMPARE(result.url, QStringLiteral("https://vod.example/v.mp4"));
    QCOMPARE(result.uploadedBytes, qint64(1048576));
    // The text form shows storage and byte count only, leaving out the id and the url.
    QCOMPARE(result.toString(), QStringLiteral("ImFileUploadResult(storage=vod bytes=1048576)"));
}

void TestImBootstrapPlan::unknownFailureTag()
{
    QCOMPARE(imUploadUnknownFailureTag(TokenLeakError()), QStringLiteral("type=TokenLeakError"));
    // The namespace is stripped from the tag, and the message text does not appear in it.
    QCOMPARE(imUploadUnknownFailureTag(std::runtime_error("secret")), QStringLiteral("type=runtime_error"));
    // A thrown int is not a std::exception, so no type name is given.
    QCOMPARE(imUploadUnknownFailureTag(std::make_exception_ptr(42)), QStringLiteral("type=unknown"));
    QVERIFY(!imUploadUnknownFailureTag(std::make_exception_ptr(TokenLeakError()))
                 .contains(QLatin1String("sign")));
}

QTEST_GUILESS_MAIN(TestImBootstrapPlan)
#include "test_metatypes.h"
#include "tst_im_bootstrap_plan.moc"
