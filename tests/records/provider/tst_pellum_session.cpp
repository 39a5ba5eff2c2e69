/*
 * Drives the Pellum session types through accepted and refused input, both at construction and
 * through the stored JSON record. The helpers at the top supply a valid session and the record
 * that matches it, and the rows change one part of it at a time. Construction outcomes are turned
 * into text, so success, a format error and an argument error can share one expected column. The
 * record tests then close the loop: a session is written, its exact text is checked, and the text
 * is decoded again under the strict reading rules. An empty list in an expected column stands for
 * a refusal.
 */
#include "records/provider/pellum_session.h"

#include "base/errors.h"

#include <QTest>

using namespace vandrel;

namespace {

// The pair differs in scheme, host and port. Most tests give them in this order, and the sample
// selects the second, so a session that simply took the first address as its selection would be
// noticed.
const QString kHttpsUrl = QStringLiteral("https://pellum-a.example.com/pellum/");
const QString kHttpUrl = QStringLiteral("http://pellum-b.example.com:8080/pellum/");

// What a construction gave: "" for a session, else "format: <message>" or
// "argument <name>: <message>".
QString outcomeOf(const QString& sessionId, const QString& userId, const QString& displayName,
                  qint64 bizUnitId, const QStringList& urls, const QString& selected)
{
    // The session itself is thrown away; what counts is whether an exception came and which type.
    // An exception of an unrelated type is not caught here and so fails the running test.
    try {
        // The tenant serial is passed as absent, so it plays no part in the outcomes compared
        // through this helper.
        PellumBusinessSession::create(sessionId, userId, displayName, bizUnitId, std::nullopt, urls,
                                      selected);
        return {};
    } catch (const FormatError& error) {
        return QStringLiteral("format: ") + error.message();
    } catch (const ArgumentError& error) {
        return QStringLiteral("argument %1: %2").arg(error.name(), error.message());
    }
}

// Passing std::nullopt gives a session without a tenant serial, while leaving the argument out
// gives "T-1". Everything else stays fixed, so two results differ by the serial alone.
PellumBusinessSession sampleSession(std::optional<QString> bizTenantSn = QStringLiteral("T-1"))
{
    return PellumBusinessSession::create(QStringLiteral("sess-1"), QStringLiteral("42"),
                                         QStringLiteral("王五"), 7, bizTenantSn, {kHttpsUrl, kHttpUrl},
                                         kHttpUrl);
}

// The stored record of sampleSession(), as a value the rows below bend.
Json sampleRecord()
{
    // The keys stand in the order in which the record is written, and there are exactly eight of
    // them. The values must stay in step with sampleSession(), and the reading test also expects
    // the session id and business unit given here.
    return Json{{"version", 1},
                {"sessionId", "sess-1"},
                {"userId", "42"},
                {"displayName", "王五"},
                {"bizUnitId", 7},
                {"bizTenantSn", "T-1"},
                {"pellumBaseUrls", Json::array({kHttpsUrl.toStdString(), kHttpUrl.toStdString()})},
                {"selectedPellumBaseUrl", kHttpUrl.toStdString()}};
}

// dump() without arguments gives compact UTF-8 text, which fromStdString() decodes as UTF-8, so
// the Chinese display name survives the conversion.
QString textOf(const Json& record) { return QString::fromStdString(record.dump()); }

QString numberedPellumUrl(int n) { return QStringLiteral("https://e%1.pellum.example.com/").arg(n); }

// `count` distinct addresses, e0 first.
QStringList numberedPellumUrls(int count)
{
    QStringList urls;
    for (int i = 0; i < count; ++i)
        urls.append(numberedPellumUrl(i));
    return urls;
}

// An existing key keeps its place and gets the new value; a key the sample lacks would be added as
// a further member. The sample is built afresh on each call, so changes never leak between rows.
Json recordWith(const char* key, Json value)
{
    Json record = sampleRecord();
    record[key] = std::move(value);
    return record;
}

// The key must be one the sample has. Erasing an unknown key changes nothing and would leave a
// perfectly readable record.
Json recordWithout(const char* key)
{
    Json record = sampleRecord();
    record.erase(key);
    return record;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data: the latter fills the
// table, then the test slot runs once per row and fetches the columns by name. Column types and
// names must therefore agree between the two.
class TestPellumSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void constructionChecksItsRulesInOrder_data();
    void constructionChecksItsRulesInOrder();
    void constructionTrimsAndDropsRepeatedAddresses();
    void addressesAreCappedKeepingTheFirstInOrder_data();
    void addressesAreCappedKeepingTheFirstInOrder();
    void accountSetChecksItsRules_data();
    void accountSetChecksItsRules();
    void storedRecordIsWrittenInItsFixedForm();
    void storedRecordIsReadStrictly_data();
    void storedRecordIsReadStrictly();
};

// Most failing rows break one rule. The rows that break several at once pin down the order of the
// checks, because only the first broken rule is reported.
void TestPellumSession::constructionChecksItsRulesInOrder_data()
{
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<qint64>("bizUnitId");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("outcome");

    const QStringList urls{kHttpsUrl, kHttpUrl};
    QTest::newRow("valid") << "s"
                           << "u"
                           << "n" << qint64(1) << urls << kHttpsUrl << "";
    QTest::newRow("blank session id")
        << " \t"
        << "u"
        << "n" << qint64(1) << urls << kHttpsUrl << "format: sessionId must not be blank";
    // U+FEFF is not white space to QString::trimmed(), so this row needs a wider notion of blank
    // than that call offers: both characters have to count for the id to be refused.
    QTest::newRow("ideographic blank session id")
        << QStringLiteral("\u3000\uFEFF") << "u"
        << "n" << qint64(1) << urls << kHttpsUrl << "format: sessionId must not be blank";
    QTest::newRow("blank user id") << "s"
                                   << ""
                                   << "n" << qint64(1) << urls << kHttpsUrl
                                   << "format: userId must not be blank";
    QTest::newRow("blank display name")
        << "s"
        << "u"
        << "  " << qint64(1) << urls << kHttpsUrl << "format: displayName must not be blank";
    QTest::newRow("everything broken: the session id first") << ""
                                                             << ""
                                                             << "" << qint64(0) << QStringList{} << ""
                                                             << "format: sessionId must not be blank";
    QTest::newRow("zero business unit")
        << "s"
        << "u"
        << "n" << qint64(0) << urls << kHttpsUrl << "format: bizUnitId must be positive";
    // Two rules are broken here. The business unit is reported, so it is checked before the
    // address list is found to be empty.
    QTest::newRow("negative business unit, no addresses") << "s"
                                                          << "u"
                                                          << "n" << qint64(-3) << QStringList{} << ""
                                                          << "format: bizUnitId must be positive";
    // The good first address does not rescue the list: a blank entry fails the whole construction
    // instead of being skipped.
    QTest::newRow("blank address") << "s"
                                   << "u"
                                   << "n" << qint64(1) << QStringList{kHttpsUrl, " "} << kHttpsUrl
                                   << "format: pellumBaseUrl must not be blank";
    // The selection is not in this list either, yet the format error of the address wins. The list
    // is thus checked before the selection is looked up in it.
    QTest::newRow("ftp address") << "s"
                                 << "u"
                                 << "n" << qint64(1)
                                 << QStringList{QStringLiteral("ftp://pellum.example.com/")} << kHttpsUrl
                                 << "format: pellumBaseUrl must be an http(s) URL";
    // Three slashes leave the host part empty, so a correct scheme alone is not enough.
    QTest::newRow("address without host")
        << "s"
        << "u"
        << "n" << qint64(1) << QStringList{QStringLiteral("https:///pellum/")} << kHttpsUrl
        << "format: pellumBaseUrl must be an http(s) URL";
    QTest::newRow("address with port only")
        << "s"
        << "u"
        << "n" << qint64(1) << QStringList{QStringLiteral("http://:8080/pellum/")} << kHttpsUrl
        << "format: pellumBaseUrl must be an http(s) URL";
    QTest::newRow("relative address")
        << "s"
        << "u"
        << "n" << qint64(1) << QStringList{QStringLiteral("pellum.example.com/pellum/")} << kHttpsUrl
        << "format: pellumBaseUrl must be an http(s) URL";
    // Trimming removes blanks at the ends only; one within the address makes it invalid.
    QTest::newRow("address with a blank inside")
        << "s"
        << "u"
        << "n" << qint64(1) << QStringList{QStringLiteral("https://pellum.example.com/a b")} << kHttpsUrl
        << "format: pellumBaseUrl must be an http(s) URL";
    // The scheme is compared without regard to case. List and selection are spelled alike here, so
    // the row does not settle whether differently cased spellings would match.
    QTest::newRow("upper-case scheme")
        << "s"
        << "u"
        << "n" << qint64(1) << QStringList{QStringLiteral("HTTPS://pellum.example.com/")}
        << "HTTPS://pellum.example.com/"
        << "";
    QTest::newRow("no addresses") << "s"
                                  << "u"
                                  << "n" << qint64(1) << QStringList{} << kHttpsUrl
                                  << "format: pellumBaseUrls is empty";
    // The selection goes through the same rule as a list entry, so the message names pellumBaseUrl
    // and not selectedPellumBaseUrl.
    QTest::newRow("blank selection") << "s"
                                     << "u"
                                     << "n" << qint64(1) << urls << " "
                                     << "format: pellumBaseUrl must not be blank";
    // This selection is also missing from the list. The format error shows that its form is
    // checked before its membership.
    QTest::newRow("selection not http(s)") << "s"
                                           << "u"
                                           << "n" << qint64(1) << urls << "ftp://pellum.example.com/"
                                           << "format: pellumBaseUrl must be an http(s) URL";
    // A well-formed address that is merely not listed is the one case in this table that gives an
    // argument error; the other failures are format errors.
    QTest::newRow("selection not among the addresses")
        << "s"
        << "u"
        << "n" << qint64(1) << urls << "https://elsewhere.example.com/"
        << "argument selectedPellumBaseUrl: must be one of pellumBaseUrls";
    QTest::newRow("selection padded, matching once trimmed")
        << "s"
        << "u"
        << "n" << qint64(1) << urls << QStringLiteral("  ") + kHttpUrl + QStringLiteral("\n") << "";
}

void TestPellumSession::constructionChecksItsRulesInOrder()
{
    QFETCH(QString, sessionId);
    QFETCH(QString, userId);
    QFETCH(QString, displayName);
    QFETCH(qint64, bizUnitId);
    QFETCH(QStringList, urls);
    QFETCH(QString, selected);
    QFETCH(QString, outcome);
    QCOMPARE(outcomeOf(sessionId, userId, displayName, bizUnitId, urls, selected), outcome);
}

void TestPellumSession::constructionTrimsAndDropsRepeatedAddresses()
{
    // Four entries become two. The first, third and fourth are the same https address once
    // trimmed, and it keeps the place of its first appearance, ahead of the http one. Trimming has
    // to come before the comparison, or the padded copies would count as different addresses.
    const PellumBusinessSession session = PellumBusinessSession::create(
        QStringLiteral(" sess-1 "), QStringLiteral("\t42\n"), QStringLiteral("\u3000王五 "), 7,
        QStringLiteral(" T-1 "),
        {QStringLiteral(" ") + kHttpsUrl, kHttpUrl, kHttpsUrl + QStringLiteral(" "), kHttpsUrl},
        QStringLiteral(" ") + kHttpUrl);
    QCOMPARE(session.sessionId(), QStringLiteral("sess-1"));
    QCOMPARE(session.userId(), QStringLiteral("42"));
    QCOMPARE(session.displayName(), QStringLiteral("王五"));
    QCOMPARE(session.bizUnitId(), qint64(7));
    // The tenant serial number is the server's, kept exactly.
    QCOMPARE(session.bizTenantSn(), std::optional<QString>(QStringLiteral(" T-1 ")));
    QCOMPARE(session.pellumBaseUrls(), (QStringList{kHttpsUrl, kHttpUrl}));
    QCOMPARE(session.selectedPellumBaseUrl(), kHttpUrl);
    // Equality looks at the values kept after trimming and dropping repeats, so a session built
    // from tidy input equals the one built from padded input.
    QCOMPARE(session, PellumBusinessSession::create(QStringLiteral("sess-1"), QStringLiteral("42"),
                                                    QStringLiteral("王五"), 7, QStringLiteral(" T-1 "),
                                                    {kHttpsUrl, kHttpUrl}, kHttpUrl));
    // The sample differs only in its serial, "T-1" against " T-1 ", so this shows that the serial
    // takes part in the comparison with its blanks.
    QVERIFY(session != sampleSession());
}

void TestPellumSession::addressesAreCappedKeepingTheFirstInOrder_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("selected");
    // Empty for a construction that must fail with `outcome`.
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("outcome");

    // The cap is taken from the class so the rows follow a change to it. They do rely on it being
    // at most 20,000, the number of distinct addresses in the repeated list below.
    const int cap = int(PellumBusinessSession::kMaxBaseUrls);
    const QStringList many = numberedPellumUrls(45000);
    const QStringList firstCap = many.mid(0, cap);
    QTest::newRow("45,000 distinct: the first ones") << many << numberedPellumUrl(0) << firstCap << "";
    // Index cap - 1 is the last address kept; its neighbour at index cap, in the final row, is the
    // first one dropped. Together they fix the boundary from both sides.
    QTest::newRow("selection among the last kept") << many << numberedPellumUrl(cap - 1) << firstCap << "";
    // Each address comes again, padded, after a new one: repeats fill no place.
    QStringList repeated;
    // The list runs e0, " e0", e1, " e0", e2, " e1" and so on. Since i / 2 never exceeds i, the
    // padded entry always repeats an address already seen, and the new ones still arrive in rising
    // order. The result must be the same as for a list without repeats.
    for (int i = 0; i < 20000; ++i)
        repeated << numberedPellumUrl(i) << QStringLiteral(" ") + numberedPellumUrl(i / 2);
    QTest::newRow("repeats among many are dropped, the first kept")
        << repeated << numberedPellumUrl(3) << firstCap << "";
    // Repeats are dropped before they count towards the cap, so 45,000 copies leave a single
    // address.
    QTest::newRow("one address 45,000 times")
        << QStringList(45000, kHttpUrl) << kHttpUrl << QStringList{kHttpUrl} << "";
    // The ftp entry would be a format error anywhere before the cap is reached. Standing right
    // after the last address kept, it must have no effect, so reading the list has to stop once
    // the cap is full.
    QTest::newRow("a broken entry past the cap is never read")
        << (firstCap + QStringList{QStringLiteral("ftp://files.example.com/")}) << numberedPellumUrl(0)
        << firstCap << "";
    // The address is in the list given but not among those kept. Membership is judged against the
    // shortened list, so a session can never select an address it does not hold.
    QTest::newRow("selection past the cap")
        << many << numberedPellumUrl(cap) << QStringList()
        << "argument selectedPellumBaseUrl: must be one of pellumBaseUrls";
}

void TestPellumSession::addressesAreCappedKeepingTheFirstInOrder()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, selected);
    QFETCH(QStringList, kept);
    QFETCH(QString, outcome);
    QCOMPARE(
        outcomeOf(QStringLiteral("sess-1"), QStringLiteral("42"), QStringLiteral("王五"), 7, urls, selected),
        outcome);
    // A row that expects failure is finished here; constructing again below would throw out of the
    // test.
    if (kept.isEmpty())
        return;
    // outcomeOf() kept no session, so the same arguments are used once more to get one to inspect.
    const PellumBusinessSession session =
        PellumBusinessSession::create(QStringLiteral("sess-1"), QStringLiteral("42"), QStringLiteral("王五"),
                                      7, std::nullopt, urls, selected);
    QCOMPARE(session.pellumBaseUrls(), kept);
    QCOMPARE(session.selectedPellumBaseUrl(), selected);
    // What is stored is what reads back, at every start.
    QCOMPARE(decodePellumSessionRecord(pellumSessionRecordText(session)).session,
             std::optional<PellumBusinessSession>(session));
}

// The second failing pair of faults fixes an order: with a negative number and a blank label, the
// number is reported.
void TestPellumSession::accountSetChecksItsRules_data()
{
    QTest::addColumn<qint64>("bizUnitId");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("rawIsObject");
    QTest::addColumn<QString>("error");
    QTest::newRow("valid, label trimmed") << qint64(3) << " 总店 " << true << "";
    QTest::newRow("zero") << qint64(0) << "总店" << true << "bizUnitId must be positive";
    QTest::newRow("negative and blank: the number first")
        << qint64(-1) << "" << true << "bizUnitId must be positive";
    QTest::newRow("blank label") << qint64(3) << "\u3000 " << true << "label must not be blank";
    QTest::newRow("row not an object") << qint64(3) << "总店" << false << "raw must be an object";
}

void TestPellumSession::accountSetChecksItsRules()
{
    QFETCH(qint64, bizUnitId);
    QFETCH(QString, label);
    QFETCH(bool, rawIsObject);
    QFETCH(QString, error);
    // The object carries a member the type has no accessor for here, so the later comparison can
    // show that the row is kept whole. The alternative is valid JSON of the wrong kind.
    const Json raw = rawIsObject ? Json{{"bizUnitId", bizUnitId}, {"extra", {{"a", 1}}}} : Json::array({1});
    try {
        const PellumAccessibleTenant tenant = PellumAccessibleTenant::create(bizUnitId, label, raw);
        // Reaching this line means nothing was thrown. Comparing with the expected error makes a
        // row that should have been refused fail here instead of passing unnoticed.
        QCOMPARE(QString(), error);
        QCOMPARE(tenant.bizUnitId(), bizUnitId);
        QCOMPARE(tenant.label(), label.trimmed());
        // Comparing the dumps covers the order of the members as well as their values.
        QCOMPARE(tenant.raw().dump(), raw.dump());
    } catch (const FormatError& failure) {
        QCOMPARE(failure.message(), error);
    }
}

void TestPellumSession::storedRecordIsWrittenInItsFixedForm()
{
    // The whole text is compared, so the key order, the lack of white space and the unescaped
    // Chinese characters are all part of the stored form.
    QCOMPARE(pellumSessionRecordText(sampleSession()),
             QStringLiteral(R"({"version":1,"sessionId":"sess-1","userId":"42","displayName":"王五",)"
                            R"("bizUnitId":7,"bizTenantSn":"T-1","pellumBaseUrls":[")")
                 + kHttpsUrl + QStringLiteral(R"(",")") + kHttpUrl
                 + QStringLiteral(R"("],"selectedPellumBaseUrl":")") + kHttpUrl + QStringLiteral(R"("})"));
    // An absent serial is written as null and the key stays. Leaving the key out would produce a
    // record the reader refuses, as the row "tenant serial missing" shows.
    QVERIFY(pellumSessionRecordJson(sampleSession(std::nullopt)).at("bizTenantSn").is_null());

    // Both ends of the serial's handling make the round trip: none at all, and one with blanks
    // that must come back untrimmed.
    for (const std::optional<QString>& tenantSn : {std::optional<QString>(), std::optional<QString>(" T ")}) {
        const PellumSessionLoadResult back =
            decodePellumSessionRecord(pellumSessionRecordText(sampleSession(tenantSn)));
        QCOMPARE(back.status, PellumSessionLoadStatus::valid);
        QCOMPARE(back.session, std::optional<PellumBusinessSession>(sampleSession(tenantSn)));
    }
}

void TestPellumSession::storedRecordIsReadStrictly_data()
{
    QTest::addColumn<QString>("text");
    // Empty for a record that must be refused.
    QTest::addColumn<QStringList>("baseUrls");
    QTest::addColumn<QString>("selected");

    const QStringList sample{kHttpsUrl, kHttpUrl};
    QTest::newRow("as written") << textOf(sampleRecord()) << sample << kHttpUrl;
    // The sample's members are inserted in exactly the reverse order. Writing has one fixed order,
    // but reading must find the keys by name.
    Json reordered = Json::object();
    for (const char* key : {"selectedPellumBaseUrl", "pellumBaseUrls", "bizTenantSn", "bizUnitId",
                            "displayName", "userId", "sessionId", "version"})
        reordered[key] = sampleRecord().at(key);
    QTest::newRow("keys in another order") << textOf(reordered) << sample << kHttpUrl;
    QTest::newRow("null tenant serial") << textOf(recordWith("bizTenantSn", nullptr)) << sample << kHttpUrl;
    // The number is dumped as 1.0 and is still accepted as version 1. The business unit is treated
    // more strictly: a real number is refused there, in a row below.
    QTest::newRow("version as 1.0") << textOf(recordWith("version", 1.0)) << sample << kHttpUrl;
    QTest::newRow("repeated address")
        << textOf(recordWith("pellumBaseUrls", Json::array({kHttpUrl.toStdString(), kHttpUrl.toStdString()})))
        << QStringList{kHttpUrl} << kHttpUrl;
    // An overlong list is shortened on reading just as at construction; its length alone is no
    // reason to refuse the record. The selection e1 lies within the part that is kept.
    Json manyUrls = Json::array();
    for (const QString& url : numberedPellumUrls(45000))
        manyUrls.push_back(url.toStdString());
    Json many = recordWith("pellumBaseUrls", manyUrls);
    many["selectedPellumBaseUrl"] = numberedPellumUrl(1).toStdString();
    QTest::newRow("45,000 addresses: the first ones")
        << textOf(many) << numberedPellumUrls(int(PellumBusinessSession::kMaxBaseUrls))
        << numberedPellumUrl(1);
    QTest::newRow("padded selection")
        << textOf(recordWith("selectedPellumBaseUrl", (QStringLiteral(" ") + kHttpsUrl + " ").toStdString()))
        << sample << kHttpsUrl;

    // These two are shared by the rows that follow: no addresses means refusal, and the selection
    // is then not looked at.
    const QStringList refused;
    const QString none;
    // All eight known members are intact, so the extra one is the sole reason for refusing:
    // unknown keys are not ignored.
    Json ninth = sampleRecord();
    ninth["extra"] = 1;
    QTest::newRow("ninth key") << textOf(ninth) << refused << none;
    // Missing and null are different things. A null serial is accepted above, while a record
    // without the key is refused.
    QTest::newRow("tenant serial missing") << textOf(recordWithout("bizTenantSn")) << refused << none;
    QTest::newRow("version missing") << textOf(recordWithout("version")) << refused << none;
    QTest::newRow("version 2") << textOf(recordWith("version", 2)) << refused << none;
    QTest::newRow("version as text") << textOf(recordWith("version", "1")) << refused << none;
    QTest::newRow("business unit as text") << textOf(recordWith("bizUnitId", "3")) << refused << none;
    QTest::newRow("business unit as a real") << textOf(recordWith("bizUnitId", 3.0)) << refused << none;
    QTest::newRow("business unit zero") << textOf(recordWith("bizUnitId", 0)) << refused << none;
    // 1 << 63 is 9223372036854775808, one more than the largest qint64. JSON can hold it as an
    // unsigned number, so the reader must check the range; a plain conversion would turn it
    // negative.
    QTest::newRow("business unit past 64 bits")
        << textOf(recordWith("bizUnitId", Json(std::uint64_t(1) << 63))) << refused << none;
    QTest::newRow("tenant serial a number") << textOf(recordWith("bizTenantSn", 5)) << refused << none;
    QTest::newRow("addresses not a list")
        << textOf(recordWith("pellumBaseUrls", kHttpUrl.toStdString())) << refused << none;
    // One entry of the wrong type spoils the record, even beside a valid address that is also the
    // selection.
    QTest::newRow("address a number")
        << textOf(recordWith("pellumBaseUrls", Json::array({kHttpUrl.toStdString(), 5}))) << refused << none;
    QTest::newRow("no addresses") << textOf(recordWith("pellumBaseUrls", Json::array())) << refused << none;
    QTest::newRow("session id a number") << textOf(recordWith("sessionId", 5)) << refused << none;
    QTest::newRow("user id null") << textOf(recordWith("userId", nullptr)) << refused << none;
    QTest::newRow("display name blank") << textOf(recordWith("displayName", " ")) << refused << none;
    // Construction answers this with an exception. The decoder has to report it as an invalid
    // record, since an exception leaving it would fail the row.
    QTest::newRow("selection not listed")
        << textOf(recordWith("selectedPellumBaseUrl", "https://elsewhere.example.com/")) << refused << none;
    QTest::newRow("selection a list")
        << textOf(recordWith("selectedPellumBaseUrl", Json::array())) << refused << none;
    QTest::newRow("not JSON") << QStringLiteral("{\"version\":1,") << refused << none;
    QTest::newRow("empty text") << QString() << refused << none;
    // This is well-formed JSON, but the top level must be an object.
    QTest::newRow("a list") << QStringLiteral("[1]") << refused << none;
}

void TestPellumSession::storedRecordIsReadStrictly()
{
    QFETCH(QString, text);
    QFETCH(QStringList, baseUrls);
    QFETCH(QString, selected);
    const PellumSessionLoadResult result = decodePellumSessionRecord(text);
    // The empty list can serve as the mark for refusal because no valid session has an empty
    // address list.
    if (baseUrls.isEmpty()) {
        QCOMPARE(result.status, PellumSessionLoadStatus::invalid);
        QCOMPARE(result.session, std::nullopt);
        return;
    }
    QCOMPARE(result.status, PellumSessionLoadStatus::valid);
    // The optional is checked before it is dereferenced below; a failed check leaves the function.
    QVERIFY(result.session);
    // The accepted rows never alter the session id or the business unit, so these values are the
    // sample's in each of them.
    QCOMPARE(result.session->sessionId(), QStringLiteral("sess-1"));
    QCOMPARE(result.session->bizUnitId(), qint64(7));
    QCOMPARE(result.session->pellumBaseUrls(), baseUrls);
    QCOMPARE(result.session->selectedPellumBaseUrl(), selected);
}

// The macro supplies main() with a QCoreApplication, so no display is needed. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPellumSession)
#include "tst_pellum_session.moc"
