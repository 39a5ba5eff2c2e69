/*
 * Checks the records of a video upload from start to end: resolving the signing address, reading
 * the signature and its expiry, building the apply and commit requests, and parsing the three
 * service replies. The parsers return a plain outcome or throw VodUploadException, whose code,
 * stage, service code and ambiguous flag are later turned into the text the user sees. Most tests
 * are table-driven, with a _data function filling the rows that the function of the same name
 * fetches. Address and allow-list checks depend on scoped settings, which have to be in place
 * before the tested call.
 */
#include "records/im/vod_records.h"

#include "scoped_im_url_allow_lists.h"
#include "scoped_vod_service_settings.h"

#include <QTest>

#include <functional>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

QByteArray vodRecordsJsonText(const Json& json) { return QByteArray::fromStdString(json.dump()); }

// A well-formed ApplyUploadUGC reply, changed by `edit`.
QByteArray vodApplyReplyWith(const std::function<void(Json&)>& edit)
{
    // The two region fields hold different values, so a row can tell which one was used. The
    // storage path starts with a slash that the parsed object key must lose.
    Json reply = Json::parse(R"({"code":0,"message":"","data":{
        "video":{"storageSignature":"x","storagePath":"/vod/2b1c/f0.mp4"},
        "storageAppId":1250000000,"storageBucket":"b0a1c","storageRegion":"gzp","storageRegionV5":"ap-guangzhou",
        "domain":{"vodDomain":"vod2.example"},"vodSessionKey":"sess-key-1",
        "tempCertificate":{"secretId":"AKIDtemp","secretKey":"SKtemp","token":"TOKtemp","expiredTime":1700000000}}})");
    edit(reply);
    return vodRecordsJsonText(reply);
}

QByteArray vodCommitReplyWith(const std::function<void(Json&)>& edit)
{
    // This reply carries its code as the text "0" and a plain http address, so the unchanged reply
    // already covers a text code and the change of scheme.
    Json reply = Json::parse(R"({"code":"0","data":{"fileId":"5285890800000000001",
        "video":{"url":"http://play.vod.example-cdn.test/a/b/f0.mp4","verify_content":"x"}}})");
    edit(reply);
    return vodRecordsJsonText(reply);
}

// A VOD client-upload signature as the maker's service issues it: a 20-byte digest followed by
// the signed query, all in Base64.
QString vodSignatureWithQuery(const QByteArray& query)
{
    // The 20 filler bytes take the place of the digest, which the expiry parser has to skip before
    // it reads the query.
    return QString::fromLatin1((QByteArray(20, '\x7f') + query).toBase64());
}

} // namespace

class TestVodRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signReply_data();
    void signReply();
    void applyReply_data();
    void applyReply();
    void commitReply_data();
    void commitReply();
    void serviceCode_data();
    void serviceCode();
    void expireTime_data();
    void expireTime();
    void videoNameAndType_data();
    void videoNameAndType();
    void signUrl_data();
    void signUrl();
    void requestBodiesKeepTheirKeyOrder();
    void failureText_data();
    void failureText();
    void diagnosticsHoldNoSecrets();
};

// An empty code marks a row that must parse; otherwise the row expects a refusal with that code,
// and its signature column is not compared.
void TestVodRecords::signReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<QString>>("serviceCode");

    const std::optional<QString> none;
    QTest::newRow("signature trimmed") << QByteArray(R"({"code":0,"data":{"sign":"  c2ln  "}})") << "c2ln"
                                       << "" << none;
    QTest::newRow("code as text") << QByteArray(R"({"code":" 0 ","data":{"sign":"s"}})") << "s"
                                  << "" << none;
    // Success is judged by numeric value, so a real number equal to zero passes just as the
    // integer does.
    QTest::newRow("code 0.0") << QByteArray(R"({"code":0.0,"data":{"sign":"s"}})") << "s"
                              << "" << none;
    QTest::newRow("numeric sign is its text") << QByteArray(R"({"code":0,"data":{"sign":12}})") << "12"
                                              << "" << none;
    // Text that is not JSON is a malformed response, while valid JSON of the wrong shape, as in
    // the next row, is a malformed envelope. The two codes keep these cases apart.
    QTest::newRow("not json") << QByteArray("<html>") << ""
                              << "vod_sign_malformed_response" << none;
    QTest::newRow("array") << QByteArray("[]") << ""
                           << "vod_sign_malformed_envelope" << none;
    // The reply holds a usable sign, yet the non-zero code decides: the envelope is judged before
    // its data is used.
    QTest::newRow("refused with code") << QByteArray(R"({"code":70001,"data":{"sign":"s"}})") << ""
                                       << "vod_sign_envelope_rejected" << std::optional<QString>("70001");
    QTest::newRow("refused, code missing") << QByteArray(R"({"data":{"sign":"s"}})") << ""
                                           << "vod_sign_envelope_rejected" << none;
    // A nine-digit code still refuses the reply but is not carried into the exception, so the
    // service code stays empty. The shorter 70001 above is kept.
    QTest::newRow("refused, long code") << QByteArray(R"({"code":"123456789"})") << ""
                                        << "vod_sign_envelope_rejected" << none;
    QTest::newRow("data not an object") << QByteArray(R"({"code":0,"data":"s"})") << ""
                                        << "vod_sign_malformed_envelope" << none;
    QTest::newRow("sign blank") << QByteArray(R"({"code":0,"data":{"sign":"  "}})") << ""
                                << "vod_sign_missing" << none;
    QTest::newRow("sign null") << QByteArray(R"({"code":0,"data":{"sign":null}})") << ""
                               << "vod_sign_missing" << none;
}

void TestVodRecords::signReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, signature);
    QFETCH(QString, code);
    QFETCH(std::optional<QString>, serviceCode);

    try {
        const QString decoded = parseVodSignResponse(body);
        // Reached only when the parser returned. In a row that expects a refusal this fails the
        // test, so a missing exception cannot pass unnoticed.
        QVERIFY2(code.isEmpty(), "expected a refusal");
        QCOMPARE(decoded, signature);
    } catch (const VodUploadException& error) {
        // In a row that should parse, code is empty, so an unexpected exception fails at this
        // comparison.
        QCOMPARE(error.code(), code);
        QCOMPARE(error.stage(), std::optional<QString>("sign"));
        QCOMPARE(error.serviceCode(), serviceCode);
        // A failure while fetching the signature leaves no doubt about the result, so it must not
        // be flagged ambiguous.
        QVERIFY(!error.ambiguous());
    }
}

// Refused rows leave region, bucket and object key empty because the exception path does not read
// them. Each refusal starts from the well-formed reply and spoils one thing, except for the raw
// non-JSON text and the row that removes both regions.
void TestVodRecords::applyReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("objectKey");

    const auto unchanged = [](Json&) {};
    QTest::newRow("good: region V5 wins, slashes dropped") << vodApplyReplyWith(unchanged) << ""
                                                           << "ap-guangzhou"
                                                           << "b0a1c-1250000000"
                                                           << "vod/2b1c/f0.mp4";
    // A blank V5 region counts as absent, so the older field is used instead of an empty host
    // label.
    QTest::newRow("good: older region when V5 is blank")
        << vodApplyReplyWith([](Json& r) { r["data"]["storageRegionV5"] = " "; }) << ""
        << "gzp"
        << "b0a1c-1250000000"
        << "vod/2b1c/f0.mp4";
    QTest::newRow("refused envelope")
        << vodApplyReplyWith([](Json& r) { r["code"] = 10009; }) << "vod_apply_sign_rejected"
        << ""
        << ""
        << "";
    QTest::newRow("not json") << QByteArray("{") << "vod_apply_malformed_response"
                              << ""
                              << ""
                              << "";
    QTest::newRow("no certificate") << vodApplyReplyWith([](Json& r) { r["data"].erase("tempCertificate"); })
                                    << "vod_apply_malformed_envelope"
                                    << ""
                                    << ""
                                    << "";
    // A certificate or video entry that is not an object is reported as a malformed envelope,
    // before the values inside it are looked at.
    QTest::newRow("video not an object")
        << vodApplyReplyWith([](Json& r) { r["data"]["video"] = "x"; }) << "vod_apply_malformed_envelope"
        << ""
        << ""
        << "";
    QTest::newRow("token blank") << vodApplyReplyWith([](Json& r) {
        r["data"]["tempCertificate"]["token"] = " ";
    }) << "vod_apply_missing_credential"
                                 << ""
                                 << ""
                                 << "";
    // One region is erased and the other set to null, which shows that null and absent are treated
    // alike once the fallback is used up.
    QTest::newRow("both regions missing") << vodApplyReplyWith([](Json& r) {
        r["data"].erase("storageRegionV5");
        r["data"]["storageRegion"] = nullptr;
    }) << "vod_region_missing"
                                          << ""
                                          << ""
                                          << "";
    QTest::newRow("session key missing")
        << vodApplyReplyWith([](Json& r) { r["data"].erase("vodSessionKey"); })
        << "vod_apply_missing_session_key"
        << ""
        << ""
        << "";
    // The bucket is joined from storageBucket and storageAppId, as in b0a1c-1250000000, so a
    // missing half is reported as incomplete rather than as a bad value.
    QTest::newRow("app id missing") << vodApplyReplyWith([](Json& r) { r["data"].erase("storageAppId"); })
                                    << "vod_bucket_incomplete"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("app id with letters")
        << vodApplyReplyWith([](Json& r) { r["data"]["storageAppId"] = "12a4"; }) << "vod_bucket_untrusted"
        << ""
        << ""
        << "";
    // Digits alone are not enough: 21 of them exceed even an unsigned 64-bit number, and the
    // length is refused although no letter appears.
    QTest::newRow("app id of 21 digits")
        << vodApplyReplyWith([](Json& r) { r["data"]["storageAppId"] = "123456789012345678901"; })
        << "vod_bucket_untrusted"
        << ""
        << ""
        << "";
    // The bucket becomes the first label of the storage host, so a dot inside it would add a label
    // and change the host being addressed.
    QTest::newRow("bucket with a dot")
        << vodApplyReplyWith([](Json& r) { r["data"]["storageBucket"] = "a.b"; }) << "vod_bucket_untrusted"
        << ""
        << ""
        << "";
    // Dropping the leading slashes leaves nothing here, so the path counts as missing, not as
    // present but unacceptable.
    QTest::newRow("path of slashes only")
        << vodApplyReplyWith([](Json& r) { r["data"]["video"]["storagePath"] = "///"; })
        << "vod_storage_path_missing"
        << ""
        << ""
        << "";
    // A ".." segment could move the object elsewhere once a path is normalized, so it is refused
    // rather than resolved.
    QTest::newRow("path climbing out")
        << vodApplyReplyWith([](Json& r) { r["data"]["video"]["storagePath"] = "/a/../b.mp4"; })
        << "vod_storage_path_untrusted"
        << ""
        << ""
        << "";
    // A question mark would begin a query in an address. The path is refused instead of being cut
    // at that point or encoded.
    QTest::newRow("path with a query")
        << vodApplyReplyWith([](Json& r) { r["data"]["video"]["storagePath"] = "/a/b.mp4?x=1"; })
        << "vod_storage_path_untrusted"
        << ""
        << ""
        << "";
    QTest::newRow("path with a backslash")
        << vodApplyReplyWith([](Json& r) { r["data"]["video"]["storagePath"] = "a\\b.mp4"; })
        << "vod_storage_path_untrusted"
        << ""
        << ""
        << "";
    // The region is also a host label and is refused rather than lowercased; the dot in the next
    // row fails with the same code.
    QTest::newRow("region with upper case")
        << vodApplyReplyWith([](Json& r) { r["data"]["storageRegionV5"] = "ap-Guangzhou"; })
        << "vod_region_untrusted"
        << ""
        << ""
        << "";
    QTest::newRow("region with a dot")
        << vodApplyReplyWith([](Json& r) { r["data"]["storageRegionV5"] = "evil.host"; })
        << "vod_region_untrusted"
        << ""
        << ""
        << "";
}

void TestVodRecords::applyReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, region);
    QFETCH(QString, bucket);
    QFETCH(QString, objectKey);
    // putUri takes its storage domain from these settings, so they have to stay in place for the
    // whole parse and comparison.
    const ScopedVodServiceSettings settings(ScopedVodServiceSettings::sample());

    try {
        const VodApplyOutcome outcome = parseVodApplyResponse(body);
        QVERIFY2(code.isEmpty(), "expected a refusal");
        QCOMPARE(outcome.region, region);
        QCOMPARE(outcome.bucket, bucket);
        QCOMPARE(outcome.objectKey, objectKey);
        QCOMPARE(outcome.secretId, QStringLiteral("AKIDtemp"));
        QCOMPARE(outcome.token, QStringLiteral("TOKtemp"));
        QCOMPARE(outcome.vodSessionKey, QStringLiteral("sess-key-1"));
        // The key can be joined here without encoding because vod/2b1c/f0.mp4 holds only
        // unreserved characters and slashes.
        QCOMPARE(outcome.putUri(),
                 QStringLiteral("https://") + bucket + ".cos." + region + ".cos-store.test/" + objectKey);
        // The text form names the region alone, so logging an outcome does not reveal its
        // credentials, token or session key.
        QCOMPARE(outcome.toString(), QStringLiteral("VodApplyOutcome(region=") + region + ")");
    } catch (const VodUploadException& error) {
        QCOMPARE(error.code(), code);
        QCOMPARE(error.stage(), std::optional<QString>("apply"));
        QVERIFY(!error.ambiguous());
    }
}

void TestVodRecords::commitReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("url");

    const auto unchanged = [](Json&) {};
    QTest::newRow("http becomes https") << vodCommitReplyWith(unchanged) << ""
                                        << "https://play.vod.example-cdn.test/a/b/f0.mp4";
    // Outer blanks are trimmed and the scheme is matched without regard to case before it is
    // rewritten to https.
    QTest::newRow("upper-case scheme") << vodCommitReplyWith([](Json& r) {
        r["data"]["video"]["url"] = " HTTP://vod.example-cdn.test/f.mp4 ";
    }) << ""
                                       << "https://vod.example-cdn.test/f.mp4";
    // The host is the one accepted in the row above, so the query alone causes the refusal.
    QTest::newRow("url with a query") << vodCommitReplyWith([](Json& r) {
        r["data"]["video"]["url"] = "https://vod.example-cdn.test/f.mp4?t=1";
    }) << "vod_commit_url_untrusted"
                                      << "";
    QTest::newRow("url elsewhere") << vodCommitReplyWith([](Json& r) {
        r["data"]["video"]["url"] = "https://evil.test/f.mp4";
    }) << "vod_commit_url_untrusted"
                                   << "";
    // Unlike in the apply reply, a video entry of the wrong type counts as a missing file here,
    // the same code as for a blank file id.
    QTest::newRow("video not an object")
        << vodCommitReplyWith([](Json& r) { r["data"]["video"] = "x"; }) << "vod_commit_missing_file"
        << "";
    QTest::newRow("file id blank") << vodCommitReplyWith([](Json& r) { r["data"]["fileId"] = ""; })
                                   << "vod_commit_missing_file"
                                   << "";
    QTest::newRow("refused") << vodCommitReplyWith([](Json& r) { r["code"] = -1; })
                             << "vod_commit_envelope_rejected"
                             << "";
    // The code is accepted as zero first, and only then is the absent data noticed, hence a
    // malformed envelope and not a rejection.
    QTest::newRow("data missing") << QByteArray(R"({"code":0})") << "vod_commit_malformed_envelope"
                                  << "";
    QTest::newRow("not json") << QByteArray("oops") << "vod_commit_malformed_response"
                              << "";
}

void TestVodRecords::commitReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, url);
    // The parser checks the play address against these lists, so they must be set before the call
    // and remain until the test ends.
    const ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());

    try {
        const VodCommitOutcome outcome = parseVodCommitResponse(body);
        QVERIFY2(code.isEmpty(), "expected a refusal");
        QCOMPARE(outcome.url, url);
        // The id stays text. Its 19 digits are more than a double can hold exactly, so a detour
        // through floating point would alter the last one.
        QCOMPARE(outcome.fileId, QStringLiteral("5285890800000000001"));
        QCOMPARE(outcome.toString(), QStringLiteral("VodCommitOutcome(<redacted>)"));
    } catch (const VodUploadException& error) {
        QCOMPARE(error.code(), code);
        QCOMPARE(error.stage(), std::optional<QString>("commit"));
    }
}

// Each code is read in two independent ways: whether it means success, and whether it is short and
// plain enough to be shown. A failed code may therefore have no short form.
void TestVodRecords::serviceCode_data()
{
    QTest::addColumn<Json>("code");
    QTest::addColumn<bool>("success");
    QTest::addColumn<std::optional<QString>>("shortCode");

    const std::optional<QString> none;
    QTest::newRow("zero") << Json(0) << true << std::optional<QString>("0");
    QTest::newRow("zero text") << Json(" 0") << true << std::optional<QString>("0");
    QTest::newRow("minus one") << Json(-1) << false << std::optional<QString>("-1");
    QTest::newRow("70001") << Json(70001) << false << std::optional<QString>("70001");
    QTest::newRow("text code trimmed") << Json(" 4000 ") << false << std::optional<QString>("4000");
    // Too long to be shown, but still a failure. The long code in signReply_data loses its service
    // code for the same reason.
    QTest::newRow("nine digits") << Json(123456789) << false << none;
    QTest::newRow("letters") << Json("E100") << false << none;
    QTest::newRow("empty") << Json("") << false << none;
    QTest::newRow("null") << Json(nullptr) << false << none;
    // A JSON false is not taken for zero, so a reply with a boolean code is not mistaken for a
    // success.
    QTest::newRow("false") << Json(false) << false << none;
    QTest::newRow("real") << Json(1.5) << false << none;
}

void TestVodRecords::serviceCode()
{
    QFETCH(Json, code);
    QFETCH(bool, success);
    QFETCH(std::optional<QString>, shortCode);

    QCOMPARE(vodEnvelopeCodeIsSuccess(&code), success);
    QCOMPARE(vodShortServiceCode(&code), shortCode);
    // A null pointer stands for a reply without a code and counts as failure, which is why such an
    // envelope is rejected.
    QVERIFY(!vodEnvelopeCodeIsSuccess(nullptr));
}

void TestVodRecords::expireTime_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<std::optional<qint64>>("expireTime");

    const std::optional<qint64> none;
    QTest::newRow("query of a real signature")
        << vodSignatureWithQuery("secretId=AKID&currentTimeStamp=1700000000&expireTime=1700086400&random=42")
        << std::optional<qint64>(1700086400);
    // %54 is an escaped T, so keys are decoded before they are compared. The plus signs become
    // blanks, as in form encoding, and are trimmed off the number.
    QTest::newRow("encoded key and padded value")
        << vodSignatureWithQuery("expire%54ime=+1700000600+&x=1") << std::optional<qint64>(1700000600);
    QTest::newRow("blanks around") << ("  " + vodSignatureWithQuery("expireTime=5") + "\n")
                                   << std::optional<qint64>(5);
    QTest::newRow("no expireTime") << vodSignatureWithQuery("secretId=AKID") << none;
    QTest::newRow("not an integer") << vodSignatureWithQuery("expireTime=soon") << none;
    // The decoded bytes end with the digest, so there is no query to search and the result is
    // empty, not an error.
    QTest::newRow("only a digest") << QString::fromLatin1(QByteArray(20, 'a').toBase64()) << none;
    QTest::newRow("not base64") << QStringLiteral("!!not base64!!") << none;
    // The blank after the second escape is needed in C++: without it the e of expireTime would be
    // read as a further hex digit.
    QTest::newRow("not utf-8 after the digest")
        << QString::fromLatin1((QByteArray(20, 'a') + "\xff\xfe expireTime=1").toBase64()) << none;
}

void TestVodRecords::expireTime()
{
    QFETCH(QString, signature);
    QFETCH(std::optional<qint64>, expireTime);
    QCOMPARE(parseVodSignExpireTime(signature), expireTime);
}

// Name and type are taken from the same file name but fail separately: an unsupported type gives
// no type and still leaves a usable name.
void TestVodRecords::videoNameAndType_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("videoName");
    QTest::addColumn<std::optional<QString>>("videoType");

    const std::optional<QString> none;
    // Backslashes separate folders whatever the platform, and only the last dot splits off the
    // extension: a.b.mp4 gives a.b and mp4.
    QTest::newRow("backslash path") << "C:\\clips\\a.b.mp4"
                                    << "a.b" << std::optional<QString>("mp4");
    // Cutting the extension would leave an empty name, so the whole ".mp4" is kept as the name
    // while mp4 is still found as the type.
    QTest::newRow("only dot and extension") << ".mp4"
                                            << ".mp4" << std::optional<QString>("mp4");
    QTest::newRow("dot name after a slash path") << "/home/u/.mov"
                                                 << ".mov" << std::optional<QString>("mov");
    // A name with nothing but blanks falls back to the fixed word "video", so the request never
    // carries an empty name for it.
    QTest::newRow("blank") << "   "
                           << "video" << none;
    QTest::newRow("upper-case extension") << "Clip.MP4"
                                          << "Clip" << std::optional<QString>("mp4");
    QTest::newRow("mpg sent as mpeg") << "clip.mpg"
                                      << "clip" << std::optional<QString>("mpeg");
    QTest::newRow("unsupported video") << "clip.m4v"
                                       << "clip" << none;
    QTest::newRow("no extension") << "movie."
                                  << "movie" << none;
    // Trimming happens before the extension is cut, so the leading blank goes and the one before
    // the dot remains in "my clip ".
    QTest::newRow("inner blanks kept") << " my clip .webm"
                                       << "my clip " << std::optional<QString>("webm");
}

void TestVodRecords::videoNameAndType()
{
    QFETCH(QString, fileName);
    QFETCH(QString, videoName);
    QFETCH(std::optional<QString>, videoType);
    QCOMPARE(vodVideoName(fileName), videoName);
    QCOMPARE(vodVideoTypeOf(fileName), videoType);
}

// An empty result means that the address is refused. An unacceptable override does not fall back
// to the default address.
void TestVodRecords::signUrl_data()
{
    QTest::addColumn<QString>("signOverride");
    QTest::addColumn<std::optional<QString>>("resolved");

    const std::optional<QString> none;
    QTest::newRow("default address") << ""
                                     << std::optional<QString>(
                                            "https://sign.vod-maker.test/api.do?apiKey=test-sign-key");
    // The host is compared without regard to case and an explicit 443 is allowed, yet the override
    // comes back exactly as written. The path may differ from the default.
    QTest::newRow("override on the host")
        << "https://SIGN.vod-maker.test:443/v2/sign"
        << std::optional<QString>("https://SIGN.vod-maker.test:443/v2/sign");
    QTest::newRow("plain http") << "http://sign.vod-maker.test/api.do" << none;
    QTest::newRow("other port") << "https://sign.vod-maker.test:8443/api.do" << none;
    // The port has the numeric value 443 but is refused because of its leading zero, so its
    // spelling counts as well as its value.
    QTest::newRow("port 0443") << "https://sign.vod-maker.test:0443/api.do" << none;
    QTest::newRow("other host") << "https://evil.test/api.do" << none;
    // The host must match as a whole; a suffix match would let this row through.
    QTest::newRow("subdomain") << "https://x.sign.vod-maker.test/api.do" << none;
    QTest::newRow("user information") << "https://u@sign.vod-maker.test/api.do" << none;
    QTest::newRow("trailing dot") << "https://sign.vod-maker.test./api.do" << none;
    // An override is not trimmed, unlike the signature and the reply fields, so a stray blank
    // makes it unusable.
    QTest::newRow("surrounding blank") << " https://sign.vod-maker.test/api.do" << none;
}

void TestVodRecords::signUrl()
{
    QFETCH(QString, signOverride);
    QFETCH(std::optional<QString>, resolved);
    VodServiceSettings settings = ScopedVodServiceSettings::sample();
    settings.signatureUrlOverride = signOverride;
    const ScopedVodServiceSettings scoped(settings);
    QCOMPARE(resolveVodSignUrl(), resolved);
}

void TestVodRecords::requestBodiesKeepTheirKeyOrder()
{
    // The bytes are compared as a whole, so key order, the absence of spaces, the escaped quote
    // and the Chinese text as raw UTF-8 are all fixed by this check.
    QCOMPARE(vodApplyRequestBody("s\"ig", "视频 1", "mp4"),
             QByteArray("{\"signature\":\"s\\\"ig\",\"videoName\":\"视频 1\",\"videoType\":\"mp4\"}"));
    QCOMPARE(vodCommitRequestBody("sig", "sess"),
             QByteArray(R"({"signature":"sig","vodSessionKey":"sess"})"));
    // The bodies above need no settings; the two addresses take their host from them and differ in
    // the Action parameter alone.
    const ScopedVodServiceSettings settings(ScopedVodServiceSettings::sample());
    QCOMPARE(vodApplyUrl(),
             QStringLiteral("https://vod-api.vod-maker.test/v3/index.php?Action=ApplyUploadUGC"));
    QCOMPARE(vodCommitUrl(),
             QStringLiteral("https://vod-api.vod-maker.test/v3/index.php?Action=CommitUploadUGC"));
}

void TestVodRecords::failureText_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<QString>>("serviceCode");
    QTest::addColumn<bool>("ambiguous");
    QTest::addColumn<QString>("text");

    const std::optional<QString> none;
    const QString unknown = QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");
    // The put may have reached the storage, so the user is told to look before trying again. The
    // same code without the flag, further down, invites a retry.
    QTest::newRow("ambiguous wins over the code") << "vod_put_http_error" << none << true << unknown;
    // Even a cancelled upload may already have gone through, so the flag also overrides the plain
    // "cancelled" text.
    QTest::newRow("ambiguous cancel") << "vod_upload_cancelled" << none << true << unknown;
    QTest::newRow("missing file") << "vod_missing_file" << none << false << "本机视频无法读取，请重新选择";
    QTest::newRow("too large") << "vod_too_large" << none << false << "视频超过 100MB 上限";
    QTest::newRow("type undetermined")
        << "vod_video_type_undetermined" << none << false << "不支持的视频格式，请更换文件";
    QTest::newRow("cancelled") << "vod_upload_cancelled" << none << false << "已取消发送";
    QTest::newRow("unreachable") << "vod_commit_unreachable" << none << false
                                 << "网络未连通，请检查网络后重试";
    QTest::newRow("deadline") << "vod_flow_deadline_exceeded" << none << false
                              << "上传超时，请检查网络后重试";
    QTest::newRow("aborted") << "vod_request_aborted" << none << false << "上传已中断，请重试";
    QTest::newRow("apply http error")
        << "vod_apply_http_error" << none << false << "视频服务暂不可用，请稍后重试";
    // A short service code is added in brackets. Without one, as in the next row, the brackets are
    // left out altogether.
    QTest::newRow("rejected with code") << "vod_apply_sign_rejected" << std::optional<QString>("-1") << false
                                        << "视频服务拒绝了本次上传（服务码 -1）";
    QTest::newRow("rejected without code")
        << "vod_sign_envelope_rejected" << none << false << "视频服务拒绝了本次上传";
    // An untrusted field is reported to the user as an abnormal reply; the exact cause stays in
    // the code.
    QTest::newRow("malformed") << "vod_region_untrusted" << none << false << "视频服务返回异常，请稍后重试";
    QTest::newRow("put refused") << "vod_put_http_error" << none << false << "视频上传被拒绝，请重试";
    // A code that the mapping does not know gets a general text, so adding a code elsewhere never
    // leaves the user without a message.
    QTest::newRow("unknown code") << "vod_something_new" << none << false << "上传失败，请稍后重试";
}

void TestVodRecords::failureText()
{
    QFETCH(QString, code);
    QFETCH(std::optional<QString>, serviceCode);
    QFETCH(bool, ambiguous);
    QFETCH(QString, text);
    // Stage and HTTP status are left empty, which shows that these texts need only the code, the
    // service code and the flag.
    QCOMPARE(
        vodUploadFailureText(VodUploadException(code, std::nullopt, std::nullopt, serviceCode, ambiguous)),
        text);
}

void TestVodRecords::diagnosticsHoldNoSecrets()
{
    // All five values are set, so the diagnostic below shows its full form and the order of its
    // fields.
    const VodUploadException full(QStringLiteral("vod_put_http_error"), QStringLiteral("put"), 503,
                                  QStringLiteral("7"), true);
    QCOMPARE(full.safeDiagnostic(),
             QStringLiteral("code=vod_put_http_error stage=put http=503 service_code=7 ambiguous=true"));
    QCOMPARE(full.toString(), QStringLiteral("VodUploadException(") + full.safeDiagnostic() + ")");
    QCOMPARE(QString::fromUtf8(full.what()), full.toString());
    const VodUploadException bare(QStringLiteral("vod_upload_cancelled"), std::nullopt);
    // Absent stage, status and service code are left out entirely, whereas the ambiguous flag is
    // written even when false.
    QCOMPARE(bare.safeDiagnostic(), QStringLiteral("code=vod_upload_cancelled ambiguous=false"));
    // The lookup must return this very object seen as its base class, not a copy. The cast gives
    // both sides of the comparison the same pointer type.
    QCOMPARE(ImUploadFailure::of(bare), static_cast<const ImUploadFailure*>(&bare));
}

QTEST_GUILESS_MAIN(TestVodRecords)
#include "test_metatypes.h"
#include "tst_vod_records.moc"
