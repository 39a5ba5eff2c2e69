/*
 * Checks how the transfer records read answers and write requests. An answer row gives a patch and
 * keys to remove; patched() applies them to a base JSON, fromJson parses the result, and the
 * outcome is flattened to one line of text. Request rows go the other way, from values to JSON
 * text. transferReason wraps either path, so a result column holds the success text or the refusal
 * reason. One reason comes back per refusal, so rows with several faults also pin the order of the
 * checks.
 */
#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_transfer_records.h"
#include "records/json_input.h"

#include <QTest>

#include "test_metatypes.h"

using namespace vandrel;

namespace {

// 64 lower-case hex digits, the form of SHA-256 digest that the request rows accept.
const QString kTransferSha = QString(64, u'a');

// The parse result is dereferenced unchecked, so the literal passed in must be valid JSON.
Json transferJson(const char* text) { return *parseOutsideJson(QByteArray(text)); }

// A complete answer that parses as it is. supports_range is true and therefore needs the non-null
// content_length, which matters to rows that patch one of the two.
Json readyAnswer()
{
    return transferJson(
        R"({"schema_version":1,"state":"ready","artifact_id":"art_1","purpose":"preview",)"
        R"("access_url":"https://im.example.com/v1/artifact/content/abc_1","expires_at":"2030-01-02T03:04:05Z",)"
        R"("representation":"preview","content_type":"application/pdf","content_length":100,"etag":"e1",)"
        R"("supports_range":true})");
}

// retry_after_ms sits on its lower bound: 250 passes, while a row below shows 249 refused.
Json convertingAnswer()
{
    return transferJson(
        R"({"schema_version":1,"state":"converting","artifact_id":"art_1","purpose":"preview",)"
        R"("retry_after_ms":250,"preview_job_version":1})");
}

// The base for blocked, unsupported and failed, which share one key set; rows swap the state by
// patch.
Json terminalAnswer()
{
    return transferJson(R"({"schema_version":1,"state":"blocked","artifact_id":"art_1","purpose":"download",)"
                        R"("reason_code":"policy_block","download_available":false})");
}

Json prepareAnswer()
{
    return transferJson(
        R"({"upload_session_id":"us_1","write_url":"https://up.example.com/artifact/upload/tok_9",)"
        R"("expires_at":"2030-01-02T03:04:05Z","max_bytes":104857600})");
}

// The base answer with `patch` laid over it (keys replaced in place, new keys appended) and the
// keys of `remove` taken out.
Json patched(Json base, const QString& patch, const QStringList& remove)
{
    // An empty patch is skipped because empty text is not JSON and the dereference would have
    // nothing to read.
    if (!patch.isEmpty()) {
        const Json changes = *parseOutsideJson(patch);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            base[it.key()] = it.value();
    }
    // Removal comes last, so a key named in both patch and remove ends up absent. Removing a key
    // is not the same as patching it to null: a null etag is accepted, an absent one is reported
    // as missing:etag.
    for (const QString& key : remove)
        base.erase(key.toStdString());
    return base;
}

// Names other than converting and terminal, misspelt ones included, give the ready answer.
Json resolveBase(const QString& name)
{
    if (name == QLatin1String("converting"))
        return convertingAnswer();
    if (name == QLatin1String("terminal"))
        return terminalAnswer();
    return readyAnswer();
}

// Gives state and purpose, then the access fields if ready() returns an access record. Converting
// and terminal answers show nothing of their retry time or reason code, so their rows tell whether
// such values are accepted, not how they are stored.
QString resolveSummary(const ResolveResultV1& result)
{
    QString text = artifactEnumNameText(result.state()) + u' ' + artifactEnumNameText(result.purpose());
    if (const ResolvedArtifactAccess* access = result.ready()) {
        // One arg call with six values fills the markers in a single pass, so a percent sign
        // inside a URL or etag is not taken for a marker.
        text +=
            QStringLiteral(" %1 %2 %3 len=%4 etag=%5 range=%6")
                .arg(access->accessUrl.toString(), artifactEnumNameText(access->representation),
                     access->contentType,
                     access->contentLength ? QString::number(*access->contentLength) : QStringLiteral("null"),
                     access->etag.value_or(QStringLiteral("null")),
                     access->supportsRange ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return text;
}

// The work must run inside the try block, which is why callers pass a lambda and not a finished
// string: a plain argument would be evaluated, and would throw, before the call.
template <typename Build> QString transferReason(Build build)
{
    try {
        return build();
    } catch (const ArtifactFormatException& e) {
        return e.reason();
    }
}

} // namespace

class TestArtifactTransferRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolveAnswers_data();
    void resolveAnswers();
    void resolveAnswerCarriesTransportHeaders();
    void prepareAnswers_data();
    void prepareAnswers();
    void resolveRequests_data();
    void resolveRequests();
    void prepareRequests_data();
    void prepareRequests();
    void finalizeRequests();
};

void TestArtifactTransferRecords::resolveAnswers_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QStringList>("remove");
    // Empty means no host restriction; otherwise it is the one allowed host.
    QTest::addColumn<QString>("hosts");
    QTest::addColumn<QString>("result");

    // Mirrors readyAnswer field by field, so a change to that JSON must be made here too.
    const QString okReady = QStringLiteral("ready preview https://im.example.com/v1/artifact/content/abc_1 "
                                           "preview application/pdf len=100 etag=e1 "
                                           "range=true");
    const QString noHosts;
    const QString imHost = QStringLiteral("im.example.com");
    QTest::newRow("ready") << "ready"
                           << "" << QStringList() << noHosts << okReady;
    QTest::newRow("ready on the allowed host") << "ready"
                                               << "" << QStringList() << imHost << okReady;
    // A host outside the allowed set is reported under access_url, like the URL shape faults
    // further down.
    QTest::newRow("ready on another host than the IM host") << "ready"
                                                            << "" << QStringList() << "other.example.com"
                                                            << "invalid:access_url";
    // A null length is allowed if ranges are off. The next row leaves supports_range true, and the
    // blame then falls on supports_range, not on content_length.
    QTest::newRow("no length and no ranges")
        << "ready"
        << R"({"content_length":null,"supports_range":false,"etag":null})" << QStringList() << noHosts
        << "ready preview https://im.example.com/v1/artifact/content/abc_1 preview application/pdf len=null "
           "etag=null range=false";
    QTest::newRow("ranges without a length")
        << "ready"
        << R"({"content_length":null})" << QStringList() << noHosts << "invalid:supports_range";
    QTest::newRow("no etag key") << "ready"
                                 << "" << QStringList{"etag"} << noHosts << "missing:etag";
    QTest::newRow("foreign key") << "ready"
                                 << R"({"extra":1})" << QStringList() << noHosts << "unknown_key:extra";
    // 255 bytes is the longest etag taken. replace() edits the string it is called on, so it gets
    // a copy of the const okReady.
    QTest::newRow("etag of 255 bytes")
        << "ready" << QStringLiteral(R"({"etag":"%1"})").arg(QString(255, u'e')) << QStringList() << noHosts
        << QString(okReady).replace(QLatin1String("etag=e1"), QLatin1String("etag=") + QString(255, u'e'));
    QTest::newRow("etag of 256 bytes")
        << "ready" << QStringLiteral(R"({"etag":"%1"})").arg(QString(256, u'e')) << QStringList() << noHosts
        << "invalid:etag";
    QTest::newRow("content length past 100 MiB")
        << "ready"
        << R"({"content_length":104857601})" << QStringList() << noHosts << "invalid:content_length";
    QTest::newRow("content length real")
        << "ready"
        << R"({"content_length":1.5})" << QStringList() << noHosts << "invalid:content_length";
    QTest::newRow("bad representation")
        << "ready"
        << R"({"representation":"thumb"})" << QStringList() << noHosts << "invalid:representation";
    QTest::newRow("bad content type")
        << "ready"
        << R"({"content_type":"PDF"})" << QStringList() << noHosts << "invalid:content_type";
    // Access URL shapes.
    const auto url = [](const char* value) { return QStringLiteral(R"({"access_url":"%1"})").arg(value); };
    // The URL rows share one reason, so each breaks a single thing; two faults in one row would
    // hide which rule refused it. Here it is the dot in the token, the last path segment.
    QTest::newRow("last segment with a dot")
        << "ready" << url("https://im.example.com/artifact/content/a.pdf") << QStringList() << noHosts
        << "invalid:access_url";
    QTest::newRow("trailing slash") << "ready" << url("https://im.example.com/artifact/content/abc/")
                                    << QStringList() << noHosts << "invalid:access_url";
    QTest::newRow("no artifact segment") << "ready" << url("https://im.example.com/files/content/abc")
                                         << QStringList() << noHosts << "invalid:access_url";
    QTest::newRow("http") << "ready" << url("http://im.example.com/artifact/content/abc") << QStringList()
                          << noHosts << "invalid:access_url";
    // A bare question mark counts as a query although it carries nothing; testing for empty query
    // text would not tell it from a URL without one.
    QTest::newRow("empty query") << "ready" << url("https://im.example.com/artifact/content/abc?")
                                 << QStringList() << noHosts << "invalid:access_url";
    QTest::newRow("query") << "ready" << url("https://im.example.com/artifact/content/abc?sig=1")
                           << QStringList() << noHosts << "invalid:access_url";
    QTest::newRow("fragment") << "ready" << url("https://im.example.com/artifact/content/abc#x")
                              << QStringList() << noHosts << "invalid:access_url";
    QTest::newRow("user information") << "ready" << url("https://u:p@im.example.com/artifact/content/abc")
                                      << QStringList() << noHosts << "invalid:access_url";
    // %2F decodes to a slash, so the decoded path would have one more segment than the raw one.
    // The text survives url() because a single arg() call does not look for markers in what it
    // inserts.
    QTest::newRow("escaped slash in the token")
        << "ready" << url("https://im.example.com/artifact/content/a%2Fb") << QStringList() << noHosts
        << "invalid:access_url";
    // Access URLs want the content segment, write URLs the upload segment; the prepare table holds
    // the opposite case.
    QTest::newRow("upload path for access") << "ready" << url("https://im.example.com/artifact/upload/abc")
                                            << QStringList() << noHosts << "invalid:access_url";
    // Expiry.
    QTest::newRow("expiry with milliseconds")
        << "ready"
        << R"({"expires_at":"2030-01-02T03:04:05.000Z"})" << QStringList() << noHosts << "invalid:expires_at";
    // +00:00 is the same instant as Z, so the rule is about the text form: whole seconds and a
    // literal Z.
    QTest::newRow("expiry with an offset") << "ready"
                                           << R"({"expires_at":"2030-01-02T03:04:05+00:00"})" << QStringList()
                                           << noHosts << "invalid:expires_at";
    // The first digit of the year is the full-width U+FF12. It is a Unicode digit, so
    // QChar::isDigit would accept it; the expiry form does not.
    QTest::newRow("expiry with other digits")
        << "ready" << QString::fromUtf8(R"({"expires_at":"２030-01-02T03:04:05Z"})") << QStringList()
        << noHosts << "invalid:expires_at";
    // The common keys, in their order; the schema comes before any key set check.
    QTest::newRow("no schema and a foreign key")
        << "ready"
        << R"({"extra":1})" << QStringList{"schema_version"} << noHosts << "invalid:schema_version";
    QTest::newRow("schema 2") << "ready"
                              << R"({"schema_version":2})" << QStringList() << noHosts
                              << "invalid:schema_version";
    // The type counts as well as the value: a JSON string holding 1 is not read as a number.
    QTest::newRow("schema as text") << "ready"
                                    << R"({"schema_version":"1"})" << QStringList() << noHosts
                                    << "invalid:schema_version";
    QTest::newRow("unknown state") << "ready"
                                   << R"({"state":"READY"})" << QStringList() << noHosts << "invalid:state";
    // Both artifact_id and purpose are bad here; the reason shows that the id is checked first.
    QTest::newRow("artifact id with a slash")
        << "ready"
        << R"({"artifact_id":"a/b","purpose":"x"})" << QStringList() << noHosts << "invalid:artifact_id";
    QTest::newRow("unknown purpose") << "ready"
                                     << R"({"purpose":"print"})" << QStringList() << noHosts
                                     << "invalid:purpose";
    // Converting.
    QTest::newRow("converting") << "converting"
                                << "" << QStringList() << noHosts << "converting preview";
    QTest::newRow("converting after 30000 ms")
        << "converting"
        << R"({"retry_after_ms":30000})" << QStringList() << noHosts << "converting preview";
    QTest::newRow("converting after 249 ms")
        << "converting"
        << R"({"retry_after_ms":249})" << QStringList() << noHosts << "invalid:retry_after_ms";
    QTest::newRow("converting after 30001 ms")
        << "converting"
        << R"({"retry_after_ms":30001})" << QStringList() << noHosts << "invalid:retry_after_ms";
    // download is a valid purpose for other states, but a converting answer refuses it.
    QTest::newRow("converting a download")
        << "converting"
        << R"({"purpose":"download"})" << QStringList() << noHosts << "invalid:purpose";
    QTest::newRow("converting job 0")
        << "converting"
        << R"({"preview_job_version":0})" << QStringList() << noHosts << "invalid:preview_job_version";
    // etag belongs to the ready keys and is foreign to converting, even as null: the key set that
    // applies depends on the state.
    QTest::newRow("converting with ready keys")
        << "converting"
        << R"({"etag":null})" << QStringList() << noHosts << "unknown_key:etag";
    // Terminal.
    QTest::newRow("blocked") << "terminal"
                             << "" << QStringList() << noHosts << "blocked download";
    QTest::newRow("unsupported") << "terminal"
                                 << R"({"state":"unsupported"})" << QStringList() << noHosts
                                 << "unsupported download";
    // "a" plus 63 underscores is 64 characters, the longest code taken, and the row also covers
    // the state failed. The next row has "a" plus 64 letters and fails by length alone, since its
    // characters are allowed ones.
    QTest::newRow("reason code of 64")
        << "terminal" << QStringLiteral(R"({"state":"failed","reason_code":"a%1"})").arg(QString(63, u'_'))
        << QStringList() << noHosts << "failed download";
    QTest::newRow("reason code of 65")
        << "terminal" << QStringLiteral(R"({"reason_code":"a%1"})").arg(QString(64, u'b')) << QStringList()
        << noHosts << "invalid:reason_code";
    QTest::newRow("reason code upper case")
        << "terminal"
        << R"({"reason_code":"Policy"})" << QStringList() << noHosts << "invalid:reason_code";
    QTest::newRow("reason code digit first")
        << "terminal"
        << R"({"reason_code":"1policy"})" << QStringList() << noHosts << "invalid:reason_code";
    QTest::newRow("download available as text")
        << "terminal"
        << R"({"download_available":"no"})" << QStringList() << noHosts << "invalid:download_available";
    QTest::newRow("terminal without reason")
        << "terminal"
        << "" << QStringList{"reason_code"} << noHosts << "missing:reason_code";
}

void TestArtifactTransferRecords::resolveAnswers()
{
    QFETCH(QString, base);
    QFETCH(QString, patch);
    QFETCH(QStringList, remove);
    QFETCH(QString, hosts);
    QFETCH(QString, result);

    // An empty column leaves the optional unset, which turns the host check off; a filled set
    // demands a matching host.
    std::optional<QSet<QString>> allowed;
    if (!hosts.isEmpty())
        allowed = QSet<QString>{hosts};
    const Json answer = patched(resolveBase(base), patch, remove);
    QCOMPARE(transferReason([&] { return resolveSummary(ResolveResultV1::fromJson(answer, allowed)); }),
             result);
}

void TestArtifactTransferRecords::resolveAnswerCarriesTransportHeaders()
{
    const ArtifactTransportHeaders headers = {{"X-Room-Client", "vandrel"}, {"Authorization", "Bearer t"}};
    const ResolveResultV1 ready = ResolveResultV1::fromJson(readyAnswer(), std::nullopt, headers);
    // QVERIFY leaves the slot on failure, so the dereference below is reached with a non-null
    // pointer. The parsed result is held in a named variable because the access record is read
    // again in the next statement.
    QVERIFY(ready.ready());
    QCOMPARE(ready.ready()->transportHeaders, headers);
    // A converting answer has no access record to carry the headers; passing them must not create
    // one.
    QVERIFY(!ResolveResultV1::fromJson(convertingAnswer(), std::nullopt, headers).ready());
}

void TestArtifactTransferRecords::prepareAnswers_data()
{
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<QString>("result");

    // %1 stays open for max_bytes, which lets one template serve both accepted rows.
    const QString ok =
        QStringLiteral("us_1 https://up.example.com/artifact/upload/tok_9 2030-01-02T03:04:05Z %1");
    QTest::newRow("prepared") << "" << QStringList() << ok.arg(104857600);
    // 1 is the lowest value accepted and 104,857,600, the base value, the highest; the two rows
    // that follow the next bound are one step outside.
    QTest::newRow("max bytes 1") << R"({"max_bytes":1})" << QStringList() << ok.arg(1);
    QTest::newRow("max bytes 0") << R"({"max_bytes":0})" << QStringList() << "invalid:max_bytes";
    QTest::newRow("max bytes past 100 MiB")
        << R"({"max_bytes":104857601})" << QStringList() << "invalid:max_bytes";
    QTest::newRow("write URL for content")
        << R"({"write_url":"https://up.example.com/artifact/content/tok_9"})" << QStringList()
        << "invalid:write_url";
    QTest::newRow("write URL with a query")
        << R"({"write_url":"https://up.example.com/artifact/upload/t?a=1"})" << QStringList()
        << "invalid:write_url";
    // A wrong JSON type is reported as invalid: just like a bad value, not with a reason of its
    // own.
    QTest::newRow("write URL not a string") << R"({"write_url":5})" << QStringList() << "invalid:write_url";
    // Foreign keys are looked for before absent ones, so x is reported although max_bytes is gone.
    QTest::newRow("foreign key before a missing one")
        << R"({"x":1})" << QStringList{"max_bytes"} << "unknown_key:x";
    // The list names max_bytes first, yet write_url is reported: the order is the one the parser
    // checks keys in, not the order of removal.
    QTest::newRow("missing keys reported in order")
        << "" << QStringList{"max_bytes", "write_url"} << "missing:write_url";
    QTest::newRow("session id with a dot")
        << R"({"upload_session_id":"us.1"})" << QStringList() << "invalid:upload_session_id";
    QTest::newRow("expiry with milliseconds")
        << R"({"expires_at":"2030-01-02T03:04:05.123Z"})" << QStringList() << "invalid:expires_at";
    // The type checks run before the value rules: a bad expiry beats a bad session id.
    QTest::newRow("types before values")
        << R"({"upload_session_id":"us.1","expires_at":"soon"})" << QStringList() << "invalid:expires_at";
}

void TestArtifactTransferRecords::prepareAnswers()
{
    QFETCH(QString, patch);
    QFETCH(QStringList, remove);
    QFETCH(QString, result);

    const Json answer = patched(prepareAnswer(), patch, remove);
    QCOMPARE(transferReason([&] {
                 // The first arg call fills %1 to %3. The second fills the lowest marker left,
                 // which is %4, with the number.
                 const auto prepared = ArtifactUploadPrepareResponseV1::fromJson(answer);
                 // ISO text of a UTC time ends in "Z".
                 return QStringLiteral("%1 %2 %3 %4")
                     .arg(prepared.uploadSessionId, prepared.writeUrl.toString(),
                          prepared.expiresAt.toString(Qt::ISODate))
                     .arg(prepared.maxBytes);
             }),
             result);
}

void TestArtifactTransferRecords::resolveRequests_data()
{
    QTest::addColumn<int>("scopeKind");
    QTest::addColumn<QString>("artifactId");
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("result");

    const int room = int(ArtifactScopeKind::room);
    const int conversation = int(ArtifactScopeKind::conversation);
    // The scope id is r1 for both kinds, so the kind shows in the key alone, room_id or
    // conversation_id, which is written first.
    QTest::newRow("room preview") << room << "art_1" << int(ArtifactPurpose::preview)
                                  << R"({"room_id":"r1","artifact_id":"art_1","purpose":"preview"})";
    QTest::newRow("conversation download")
        << conversation << "art_1" << int(ArtifactPurpose::download)
        << R"({"conversation_id":"r1","artifact_id":"art_1","purpose":"download"})";
    QTest::newRow("artifact id with a slash")
        << room << "a/b" << int(ArtifactPurpose::preview) << "invalid:artifact_id";
    QTest::newRow("artifact id of 65")
        << room << QString(65, u'a') << int(ArtifactPurpose::preview) << "invalid:artifact_id";
}

void TestArtifactTransferRecords::resolveRequests()
{
    QFETCH(int, scopeKind);
    QFETCH(QString, artifactId);
    QFETCH(int, purpose);
    QFETCH(QString, result);

    // Construction takes anything; only serialising refuses.
    const ArtifactResolveRequestV1 request{
        ArtifactScope::create(QStringLiteral("r1"), ArtifactScopeKind(scopeKind)), artifactId,
        ArtifactPurpose(purpose)};
    // The JSON is compared as text, so the order of the keys is part of what is checked.
    QCOMPARE(transferReason([&] { return QString::fromStdString(request.toJson().dump()); }), result);
}

void TestArtifactTransferRecords::prepareRequests_data()
{
    QTest::addColumn<QString>("clientUploadId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sha");
    QTest::addColumn<QString>("result");

    const QString sha = kTransferSha;
    // The Chinese name must come out as plain characters, not as escaped code points.
    QTest::newRow("prepared")
        << "cu_1" << QString::fromUtf8("报价单.pdf") << "application/pdf" << qint64(12) << sha
        << QString::fromUtf8(R"({"conversation_id":"c.1","client_upload_id":"cu_1","name":"报价单.pdf",)"
                             R"("declared_mime":"application/pdf","expected_size":12,"expected_sha256":")")
               + sha + "\"}";
    // Narrower than the descriptor's rule: "." passes here.
    QTest::newRow("dot name") << "cu_1"
                              << "."
                              << "text/plain" << qint64(1) << sha
                              << R"({"conversation_id":"c.1","client_upload_id":"cu_1","name":".",)"
                                 R"("declared_mime":"text/plain","expected_size":1,"expected_sha256":")"
                                     + sha + "\"}";
    // All five values are bad and the first is reported. Later rows repair them one at a time: a/b
    // is reported once the id is good, PDF once the name is good, size 0 once the MIME type is
    // good. Together they pin the order id, name, MIME type, size, with the digest after the size.
    QTest::newRow("bad upload id first") << "cu 1"
                                         << "a/b"
                                         << "PDF" << qint64(0) << "x"
                                         << "invalid:client_upload_id";
    QTest::newRow("slash in the name") << "cu_1"
                                       << "a/b"
                                       << "PDF" << qint64(0) << "x"
                                       << "invalid:name";
    // The C++ escape yields one backslash, so a Windows path separator is refused like the slash
    // above.
    QTest::newRow("backslash in the name") << "cu_1"
                                           << "a\\b"
                                           << "text/plain" << qint64(1) << sha << "invalid:name";
    // The file: prefix is matched without regard to case.
    QTest::newRow("file: name") << "cu_1"
                                << "FILE:x"
                                << "text/plain" << qint64(1) << sha << "invalid:name";
    QTest::newRow("name of 256 bytes")
        << "cu_1" << QString(256, u'n') << "text/plain" << qint64(1) << sha << "invalid:name";
    QTest::newRow("bad mime") << "cu_1"
                              << "a"
                              << "PDF" << qint64(0) << "x"
                              << "invalid:declared_mime";
    // An empty file cannot be announced: the size starts at 1, which the dot name row shows as
    // accepted.
    QTest::newRow("size 0") << "cu_1"
                            << "a"
                            << "text/plain" << qint64(0) << "x"
                            << "invalid:expected_size";
    QTest::newRow("size past 100 MiB") << "cu_1"
                                       << "a"
                                       << "text/plain" << qint64(104857601) << sha << "invalid:expected_size";
    // The length is right and A is a hex digit, so the refusal is about case: digests must be
    // lower-case.
    QTest::newRow("upper-case digest")
        << "cu_1"
        << "a"
        << "text/plain" << qint64(1) << QString(64, u'A') << "invalid:expected_sha256";
}

void TestArtifactTransferRecords::prepareRequests()
{
    QFETCH(QString, clientUploadId);
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(qint64, size);
    QFETCH(QString, sha);
    QFETCH(QString, result);

    // create and toJson both run inside the lambda, so the row gets its reason whichever of them
    // refuses. The scope id c.1 is valid because a conversation id may hold a dot.
    QCOMPARE(transferReason([&] {
                 const auto request = ArtifactUploadPrepareRequestV1::create(
                     ArtifactScope::conversation(QStringLiteral("c.1")), clientUploadId, name, mime, size,
                     sha);
                 return QString::fromStdString(request.toJson().dump());
             }),
             result);
}

void TestArtifactTransferRecords::finalizeRequests()
{
    const auto request = ArtifactUploadFinalizeRequestV1::create(ArtifactScope::room(QStringLiteral("r1")),
                                                                 QStringLiteral("us_1"));
    QCOMPARE(QString::fromStdString(request.toJson().dump()),
             R"({"room_id":"r1","upload_session_id":"us_1"})");
    // The scope is the valid one used above, so the slash in the session id is the single cause of
    // the refusal.
    QCOMPARE(transferReason([] {
                 return QString::fromStdString(
                     ArtifactUploadFinalizeRequestV1::create(ArtifactScope::room(QStringLiteral("r1")),
                                                             QStringLiteral("us/1"))
                         .toJson()
                         .dump());
             }),
             QStringLiteral("invalid:upload_session_id"));
}

// Starts the application class that fits the Qt modules linked in. The moc include below brings in
// the meta-object code for the class defined above.
QTEST_MAIN(TestArtifactTransferRecords)
#include "tst_artifact_transfer_records.moc"
