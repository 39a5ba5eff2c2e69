/*
 * Checks how a business session is built, named and stored. Raw texts go through
 * DovettaBusinessSession::create, which trims them and throws a FormatError for the first broken
 * rule; the resulting session gives a stable subject and a JSON record. Decoding that record must
 * give an equal session back, while a damaged record gives an invalid result instead of an
 * exception. The sample session and the sample record text at the top describe the same values and
 * have to be changed together.
 */
#include "records/provider/dovetta_session.h"

#include "base/errors.h"

#include <QTest>

using namespace vandrel;

namespace {

const QString kApi = QStringLiteral("https://diary.example.com");
// Has a port, a path and a closing slash on purpose: the tests expect the address back character
// for character, so dropping the slash or the port would show.
const QString kErp = QStringLiteral("https://erp.example.com:8443/pellum/");

// The session that kGoodFields spells out. Rows marked valid in storedRecordsDecodeStrictly are
// compared with it, so a changed value here must be changed there too.
DovettaBusinessSession sampleDovettaSession()
{
    return DovettaBusinessSession::create(QStringLiteral("shop-7"), kApi, kErp, QStringLiteral("sess-1"),
                                          QStringLiteral("sim-1"));
}

// A record's text around its fields.
QString record(const QString& fields) { return QStringLiteral("{") + fields + QStringLiteral("}"); }

// Key order and the lack of spaces matter, because recordIsWrittenWithItsKeysInOrder compares the
// written record with this text exactly. The decoding rows edit it by text replacement, and a
// replacement that finds nothing leaves the good record as it was. A row expected to be invalid
// would then fail, but "padded account" would go on passing without testing its padding.
const QString kGoodFields = QString::fromUtf8(
    R"("version":1,"apiBaseUrl":"https://diary.example.com","erpBaseUrl":"https://erp.example.com:8443/pellum/",)"
    R"("account":"shop-7","sessionId":"sess-1","simSessionId":"sim-1")");

} // namespace

class TestDovettaSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void constructionChecksEachFieldInOrder_data();
    void constructionChecksEachFieldInOrder();
    void fieldsAreKeptTrimmed();
    void stableSubjectNamesTheWholesaleSystemAndAccount();
    void recordIsWrittenWithItsKeysInOrder();
    void storedRecordsDecodeStrictly_data();
    void storedRecordsDecodeStrictly();
};

void TestDovettaSession::constructionChecksEachFieldInOrder_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("erp");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("simSessionId");
    QTest::addColumn<QString>("error"); // empty: accepted

    const QString a = QStringLiteral("shop-7");
    const QString s = QStringLiteral("sess-1");
    const QString m = QStringLiteral("sim-1");
    QTest::newRow("valid") << a << kApi << kErp << s << m << QString();
    QTest::newRow("http addresses with ports") << a << "http://10.0.0.5:8080"
                                               << "http://10.0.0.6:9090/pellum/" << s << m << QString();
    // The scheme is matched without case, as URLs define it.
    QTest::newRow("scheme in capitals") << a << "HTTPS://diary.example.com" << kErp << s << m << QString();
    QTest::newRow("api blank") << a << " \t" << kErp << s << m << "apiBaseUrl must not be blank";
    // These three UTF-8 bytes are U+FEFF, which QString::trimmed() does not count as white space.
    // The blank check therefore has to strip it separately, or this address would be reported as
    // no http(s) URL instead of blank.
    QTest::newRow("api byte-order mark only")
        << a << "\xEF\xBB\xBF" << kErp << s << m << "apiBaseUrl must not be blank";
    QTest::newRow("api ftp") << a << "ftp://diary.example.com" << kErp << s << m
                             << "apiBaseUrl must be an http(s) URL";
    // Has the right scheme but no "//", so what follows is read as a path and there is no host. A
    // check of the scheme alone would accept it.
    QTest::newRow("api without authority")
        << a << "https:diary.example.com" << kErp << s << m << "apiBaseUrl must be an http(s) URL";
    QTest::newRow("api without host")
        << a << "https://" << kErp << s << m << "apiBaseUrl must be an http(s) URL";
    QTest::newRow("api not a URL") << a << "diary.example.com" << kErp << s << m
                                   << "apiBaseUrl must be an http(s) URL";
    QTest::newRow("api with a blank inside")
        << a << "https://diary example.com" << kErp << s << m << "apiBaseUrl must be an http(s) URL";
    QTest::newRow("erp blank") << a << kApi << "" << s << m << "erpBaseUrl must not be blank";
    QTest::newRow("erp javascript") << a << kApi << "javascript:alert(1)" << s << m
                                    << "erpBaseUrl must be an http(s) URL";
    // A complete URL with a host, refused for its scheme alone.
    QTest::newRow("erp websocket") << a << kApi << "wss://erp.example.com" << s << m
                                   << "erpBaseUrl must be an http(s) URL";
    QTest::newRow("account blank") << "\n " << kApi << kErp << s << m << "account must not be blank";
    QTest::newRow("session id blank") << a << kApi << kErp << "" << m << "sessionId must not be blank";
    // U+3000 is the ideographic space, which counts as blank just like an ordinary one.
    QTest::newRow("sim session id blank") << a << kApi << kErp << s << "\u3000"
                                          << "simSessionId must not be blank";

    // The first broken rule decides.
    QTest::newRow("api before erp") << a << "ftp://x"
                                    << "" << s << m << "apiBaseUrl must be an http(s) URL";
    // The account is empty as well, yet the address is reported: both addresses are checked before
    // the account, although the account is the first parameter of create.
    QTest::newRow("erp before account")
        << "" << kApi << "mailto:x@y" << s << m << "erpBaseUrl must be an http(s) URL";
    // Account and both ids are blank here, and the account is named first.
    QTest::newRow("account before ids") << " " << kApi << kErp << ""
                                        << ""
                                        << "account must not be blank";
    QTest::newRow("session id before sim id") << a << kApi << kErp << " "
                                              << ""
                                              << "sessionId must not be blank";
}

void TestDovettaSession::constructionChecksEachFieldInOrder()
{
    QFETCH(QString, account);
    QFETCH(QString, api);
    QFETCH(QString, erp);
    QFETCH(QString, sessionId);
    QFETCH(QString, simSessionId);
    QFETCH(QString, error);
    try {
        const DovettaBusinessSession session =
            DovettaBusinessSession::create(account, api, erp, sessionId, simSessionId);
        // Reaching this line means that create accepted the values, which is right only for a row
        // without an expected error. The failure text names the error that did not come.
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("accepted, expected: ") + error));
        QCOMPARE(session.erpBaseUrl, erp.trimmed());
    } catch (const FormatError& failure) {
        // Serves valid rows too: if one of them throws, its message is compared with an empty text
        // and the row fails.
        QCOMPARE(failure.message(), error);
    }
}

void TestDovettaSession::fieldsAreKeptTrimmed()
{
    // The padding mixes spaces, a tab, a line feed, U+FEFF and the no-break space U+00A0, and has
    // to go from both ends. The space inside "shop 7" is part of the account and stays.
    const DovettaBusinessSession session = DovettaBusinessSession::create(
        QStringLiteral(" \uFEFFshop 7\t"), QStringLiteral(" https://diary.example.com "),
        QStringLiteral("\n") + kErp, QStringLiteral(" sess-1 "), QStringLiteral("sim-1\u00A0"));
    QCOMPARE(session.apiBaseUrl, kApi);
    QCOMPARE(session.erpBaseUrl, kErp);
    QCOMPARE(session.account, QStringLiteral("shop 7"));
    QCOMPARE(session.sessionId, QStringLiteral("sess-1"));
    QCOMPARE(session.simSessionId, QStringLiteral("sim-1"));
}

void TestDovettaSession::stableSubjectNamesTheWholesaleSystemAndAccount()
{
    const DovettaBusinessSession padded = DovettaBusinessSession::create(
        QStringLiteral("  shop-7 "), kApi, kErp, QStringLiteral("s"), QStringLiteral("m"));
    // The subject is the prefix, the wholesale address and the trimmed account, joined by colons.
    // The address keeps its closing slash, hence the "/:" before shop-7. Any change to this form
    // would give existing accounts a new identity.
    QCOMPARE(padded.stableSubject(),
             QStringLiteral("erp-account:https://erp.example.com:8443/pellum/:shop-7"));

    // Same account on another wholesale system: another identity. Other session ids and
    // another service address: the same identity.
    const DovettaBusinessSession elsewhere = DovettaBusinessSession::create(
        QStringLiteral("shop-7"), kApi, QStringLiteral("https://erp2.example.com/pellum/"),
        QStringLiteral("s"), QStringLiteral("m"));
    QVERIFY(elsewhere.stableSubject() != padded.stableSubject());
    const DovettaBusinessSession again =
        DovettaBusinessSession::create(QStringLiteral("shop-7"), QStringLiteral("http://other.example.com"),
                                       kErp, QStringLiteral("s2"), QStringLiteral("m2"));
    QCOMPARE(again.stableSubject(), padded.stableSubject());
}

void TestDovettaSession::recordIsWrittenWithItsKeysInOrder()
{
    const DovettaBusinessSession session = sampleDovettaSession();
    QCOMPARE(dovettaSessionRecordText(session), record(kGoodFields));
    // Writing and then decoding must lose nothing, so the whole result is compared, status and
    // session together.
    QCOMPARE(decodeDovettaSessionRecord(dovettaSessionRecordText(session)),
             DovettaSessionLoadResult::valid(session));

    // Quotes and a backslash have to be escaped in JSON: the session id s\1 is written as s\\1.
    // Reading the record back shows that escaping and Chinese text survive, without fixing how
    // they are spelled in the record.
    const DovettaBusinessSession chinese = DovettaBusinessSession::create(
        QStringLiteral("门店\"一\""), kApi, kErp, QStringLiteral("s\\1"), QStringLiteral("m"));
    QCOMPARE(decodeDovettaSessionRecord(dovettaSessionRecordText(chinese)).session, chinese);
}

void TestDovettaSession::storedRecordsDecodeStrictly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("as written") << record(kGoodFields) << true;
    QTest::newRow("keys in another order")
        << QString::fromUtf8(R"({"simSessionId":"sim-1","sessionId":"sess-1","account":"shop-7",)"
                             R"("erpBaseUrl":"https://erp.example.com:8443/pellum/",)"
                             R"("apiBaseUrl":"https://diary.example.com","version":1})")
        << true;
    // The copy is needed because replace() changes the string it is called on. A real number equal
    // to 1 passes as the version.
    QTest::newRow("version written as a real")
        << record(QString(kGoodFields).replace("\"version\":1", "\"version\":1.0")) << true;
    // Decoding trims as create does: " shop-7 " comes out as shop-7 and so equals the sample
    // session.
    QTest::newRow("padded account") << record(QString(kGoodFields).replace("shop-7", " shop-7 ")) << true;

    // A record has exactly six keys. One more makes it invalid, even with a null value.
    QTest::newRow("seventh key") << record(kGoodFields + QString::fromUtf8(R"(,"extra":null)")) << false;
    QTest::newRow("without simSessionId")
        << record(QString(kGoodFields).remove(QString::fromUtf8(R"(,"simSessionId":"sim-1")"))) << false;
    QTest::newRow("version 2") << record(QString(kGoodFields).replace("\"version\":1", "\"version\":2"))
                               << false;
    QTest::newRow("version as text") << record(
        QString(kGoodFields).replace("\"version\":1", "\"version\":\"1\""))
                                     << false;
    // The version must be a JSON number; neither the text "1" above nor true is converted to 1.
    QTest::newRow("version true") << record(QString(kGoodFields).replace("\"version\":1", "\"version\":true"))
                                  << false;
    // Decoding applies the address rules of create as well, so a well-formed record with an ftp
    // address is refused.
    QTest::newRow("erp with another scheme") << record(
        QString(kGoodFields).replace("https://erp.example.com:8443/pellum/", "ftp://erp.example.com/"))
                                             << false;
    QTest::newRow("blank session id") << record(QString(kGoodFields).replace("\"sess-1\"", "\" \"")) << false;
    // The quotes are part of the replaced text, so the record holds the bare number 7. It is not
    // turned into the text "7".
    QTest::newRow("session id a number") << record(QString(kGoodFields).replace("\"sess-1\"", "7")) << false;
    QTest::newRow("account null") << record(QString(kGoodFields).replace("\"shop-7\"", "null")) << false;
    // Valid JSON around a good record, but the outermost value must be the object itself.
    QTest::newRow("array") << QStringLiteral("[") + record(kGoodFields) + QStringLiteral("]") << false;
    QTest::newRow("a string") << QString::fromUtf8(R"("session")") << false;
    QTest::newRow("empty text") << QString() << false;
    QTest::newRow("not JSON") << QStringLiteral("version=1") << false;
    // A complete record followed by one more character is refused; the decoder may not stop at the
    // closing brace.
    QTest::newRow("trailing garbage") << record(kGoodFields) + QStringLiteral("x") << false;
}

void TestDovettaSession::storedRecordsDecodeStrictly()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const DovettaSessionLoadResult result = decodeDovettaSessionRecord(text);
    if (valid) {
        // One session is expected for every valid row, so a row may vary the spelling of the
        // record but not the values left after trimming.
        QCOMPARE(result, DovettaSessionLoadResult::valid(sampleDovettaSession()));
    } else {
        // A bad record is reported through the status with no session set. An exception from the
        // decoder would fail the row, since nothing here catches it.
        QCOMPARE(result.status, DovettaSessionLoadStatus::invalid);
        QVERIFY(!result.session);
    }
}

QTEST_GUILESS_MAIN(TestDovettaSession)
#include "tst_dovetta_session.moc"
