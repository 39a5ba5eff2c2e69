/*
 * Checks how the JSON replies of a login service become sessions and account sets. A good login
 * reply is built once and bent by one key per row, then given to PellumConfcReply::parseSession;
 * other tests feed the account set rows, the test for several account sets and the reader of
 * positive integers. The readers treat flaws differently: some fall back to a default or are
 * dropped, while others refuse the whole reply with a badResponse exception that carries no code.
 * The tables show which flaw belongs to which group.
 */
#include "records/provider/pellum_confc_reply.h"

#include <QTest>

using namespace vandrel;

namespace {

const std::string kReplyHttpsUrl = "https://pellum-a.example.com/pellum/";
const std::string kReplyHttpUrl = "http://pellum-b.example.com/pellum/";

// The data of a login reply with one account set; rows bend it.
Json loginData()
{
    // The session id, the user name and the tenant number are padded so that the rows show the
    // trimming. The http address comes before the https one, so picking https cannot be mistaken
    // for picking the first.
    return Json{{"sessionId", " sess-1 "},
                {"userId", 42},
                {"userName", " 王五 "},
                {"extProps",
                 {{"bizUnitId", 7},
                  {"bizTenantSn", " T-1 "},
                  {"pellumUrls", Json::array({kReplyHttpUrl, kReplyHttpsUrl})}}}};
}

// Sets or removes one top-level key of a fresh good reply, so no row affects another. A discarded
// value means removal, which leaves null free to be used as an ordinary value.
Json loginDataWith(const char* key, Json value)
{
    Json data = loginData();
    if (value.is_discarded())
        data.erase(key);
    else
        data[key] = std::move(value);
    return data;
}

Json loginDataWithExt(const char* key, Json value)
{
    // Same as loginDataWith, one level down. It relies on loginData giving extProps as an object,
    // since a text could not be indexed by key.
    Json data = loginData();
    if (value.is_discarded())
        data["extProps"].erase(key);
    else
        data["extProps"][key] = std::move(value);
    return data;
}

// The JSON library's mark for "no value". The two helpers above test for it with is_discarded()
// and erase the key.
const Json kRemoved = Json(Json::value_t::discarded);

// Requires the absence of a code as well as the kind, because a broken reply is found while
// reading it and has no code to pass on. Code 0 is still a code, as failureHasItsTextForm shows.
bool isBadResponse(const PellumConfcException& error)
{
    return error.kind() == PellumConfcFailureKind::badResponse && !error.code();
}

} // namespace

class TestPellumConfcReply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionIsReadFromTheReply_data();
    void sessionIsReadFromTheReply();
    void accountSetsAreAnnouncedByListLength_data();
    void accountSetsAreAnnouncedByListLength();
    void accountSetsAreReadFromTheRows();
    void brokenAccountSetRowsAreRefused_data();
    void brokenAccountSetRowsAreRefused();
    void positiveIntegersTakeThreeForms_data();
    void positiveIntegersTakeThreeForms();
    void failureHasItsTextForm();
};

void TestPellumConfcReply::sessionIsReadFromTheReply_data()
{
    QTest::addColumn<Json>("data");
    // Empty for a reply that must be refused.
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<qint64>("bizUnitId");
    // An empty list is what the test takes as "must be refused", so a row for an accepted reply
    // has to list at least one address.
    QTest::addColumn<QStringList>("baseUrls");
    QTest::addColumn<QString>("selected");

    const QString https = QString::fromStdString(kReplyHttpsUrl);
    const QString http = QString::fromStdString(kReplyHttpUrl);
    const QStringList both{http, https};
    QTest::newRow("numeric user, https preferred") << loginData() << "42"
                                                   << "王五" << qint64(7) << both << https;
    QTest::newRow("user as a whole real") << loginDataWith("userId", 42.0) << "42"
                                          << "王五" << qint64(7) << both << https;
    // 1e20 does not fit into 64 bits, yet all its digits are expected. A user id is kept as text
    // and must not pass through a 64-bit integer on the way, unlike the business unit id.
    QTest::newRow("user as a large whole real") << loginDataWith("userId", 1e20) << "100000000000000000000"
                                                << "王五" << qint64(7) << both << https;
    // A user id given as text need not be a number; it is just trimmed.
    QTest::newRow("user as padded text") << loginDataWith("userId", " u-9 ") << "u-9"
                                         << "王五" << qint64(7) << both << https;
    // A missing, blank or non-text user name does not refuse the reply. In these three rows the
    // default name takes its place.
    QTest::newRow("user name missing") << loginDataWith("userName", kRemoved) << "42"
                                       << "Pellum用户" << qint64(7) << both << https;
    QTest::newRow("user name blank") << loginDataWith("userName", "\u3000") << "42"
                                     << "Pellum用户" << qint64(7) << both << https;
    QTest::newRow("user name a number") << loginDataWith("userName", 5) << "42"
                                        << "Pellum用户" << qint64(7) << both << https;
    Json extText = loginData();
    // Turns the object into its JSON text. The reader has to parse it and still hand back an
    // object, which the test checks through parsed.extProps.
    extText["extProps"] = extText["extProps"].dump();
    QTest::newRow("extension properties as JSON text") << extText << "42"
                                                       << "王五" << qint64(7) << both << https;
    QTest::newRow("business unit as text") << loginDataWithExt("bizUnitId", " 12 ") << "42"
                                           << "王五" << qint64(12) << both << https;
    QTest::newRow("business unit as a whole real") << loginDataWithExt("bizUnitId", 12.0) << "42"
                                                   << "王五" << qint64(12) << both << https;
    QTest::newRow("http address and a short entry: the short one dropped")
        << loginDataWithExt("pellumUrls", Json::array({"https://a.cn/", kReplyHttpUrl})) << "42"
        << "王五" << qint64(7) << QStringList{http} << http;
    QTest::newRow("sixteen characters kept, fifteen dropped")
        << loginDataWithExt("pellumUrls", Json::array({" http://abc.de/x ", " http://abc.de/xy "})) << "42"
        << "王五" << qint64(7) << QStringList{QStringLiteral("http://abc.de/xy")} << "http://abc.de/xy";
    // The second entry differs by a leading space, so repeats must be looked for after trimming.
    QTest::newRow("repeated address")
        << loginDataWithExt("pellumUrls", Json::array({kReplyHttpsUrl, " " + kReplyHttpsUrl})) << "42"
        << "王五" << qint64(7) << QStringList{https} << https;

    // Long lists: the first distinct addresses up to the session's cap, the https one
    // preferred among them.
    const int cap = int(PellumBusinessSession::kMaxBaseUrls);
    const auto numbered = [](const char* scheme, int n) {
        return QStringLiteral("%1://e%2.pellum.example.com/").arg(QLatin1String(scheme)).arg(n);
    };
    // Each turn adds two entries: address i lands at index 2 * i, and a padded repeat of address i
    // / 2 follows at 2 * i + 1. That repeat was always listed earlier, so it must not use up a
    // place under the cap. The list ends with 90,000 entries and 45,000 distinct addresses; the
    // cap has to stay below 45,000 for the rows built from it.
    Json manyHttp = Json::array();
    QStringList firstHttp;
    for (int i = 0; i < 45000; ++i) {
        manyHttp.push_back(numbered("http", i).toStdString());
        // Every address once more, padded: repeats take no place.
        manyHttp.push_back(" " + numbered("http", i / 2).toStdString());
        if (i < cap)
            firstHttp.append(numbered("http", i));
    }
    Json httpsWithin = manyHttp;
    // Index 2 * (cap - 1) holds the last distinct address that still fits, so the https one put
    // there is kept and selected.
    httpsWithin[2 * (cap - 1)] = numbered("https", cap - 1).toStdString();
    QStringList httpsWithinKept = firstHttp;
    // The https address keeps its place in the list; being preferred does not move it to the
    // front.
    httpsWithinKept[cap - 1] = numbered("https", cap - 1);
    QTest::newRow("45,000 addresses: the first ones, https among them preferred")
        << loginDataWithExt("pellumUrls", httpsWithin) << "42"
        << "王五" << qint64(7) << httpsWithinKept << numbered("https", cap - 1);
    Json httpsPast = manyHttp;
    // Index 2 * cap holds the first address beyond the cap. Putting https there must change
    // nothing: the kept list stays all http, and its first address is selected.
    httpsPast[2 * cap] = numbered("https", cap).toStdString();
    QTest::newRow("an https address past the cap is not read")
        << loginDataWithExt("pellumUrls", httpsPast) << "42"
        << "王五" << qint64(7) << firstHttp << numbered("http", 0);

    // The two empty values fill the expected columns of refused rows, where the test looks only at
    // the empty address list.
    const QStringList refused;
    const QString none;
    QTest::newRow("data not an object") << Json::array() << none << none << qint64(0) << refused << none;
    QTest::newRow("session id missing")
        << loginDataWith("sessionId", kRemoved) << none << none << qint64(0) << refused << none;
    QTest::newRow("session id blank")
        << loginDataWith("sessionId", " ") << none << none << qint64(0) << refused << none;
    QTest::newRow("session id a number")
        << loginDataWith("sessionId", 5) << none << none << qint64(0) << refused << none;
    QTest::newRow("user zero") << loginDataWith("userId", 0) << none << none << qint64(0) << refused << none;
    QTest::newRow("user negative") << loginDataWith("userId", -4) << none << none << qint64(0) << refused
                                   << none;
    QTest::newRow("user with a fraction")
        << loginDataWith("userId", 4.5) << none << none << qint64(0) << refused << none;
    QTest::newRow("user blank") << loginDataWith("userId", "  ") << none << none << qint64(0) << refused
                                << none;
    QTest::newRow("user missing") << loginDataWith("userId", kRemoved) << none << none << qint64(0) << refused
                                  << none;
    QTest::newRow("extension properties missing")
        << loginDataWith("extProps", kRemoved) << none << none << qint64(0) << refused << none;
    // The text parses, but to a list. Extension properties sent as text must hold an object.
    QTest::newRow("extension properties a list as text")
        << loginDataWith("extProps", "[1]") << none << none << qint64(0) << refused << none;
    // The key has no quotes, so this is not JSON and must be refused rather than read leniently.
    QTest::newRow("extension properties not JSON")
        << loginDataWith("extProps", "{bizUnitId:7}") << none << none << qint64(0) << refused << none;
    QTest::newRow("business unit missing")
        << loginDataWithExt("bizUnitId", kRemoved) << none << none << qint64(0) << refused << none;
    QTest::newRow("business unit zero text")
        << loginDataWithExt("bizUnitId", "0") << none << none << qint64(0) << refused << none;
    QTest::newRow("addresses missing")
        << loginDataWithExt("pellumUrls", kRemoved) << none << none << qint64(0) << refused << none;
    // A single address as plain text is not taken for a list of one.
    QTest::newRow("addresses as text")
        << loginDataWithExt("pellumUrls", kReplyHttpsUrl) << none << none << qint64(0) << refused << none;
    // Dropping short and blank entries leaves nothing here, which is refused just like the empty
    // list further down.
    QTest::newRow("only short addresses")
        << loginDataWithExt("pellumUrls", Json::array({"https://a.cn/", "               "})) << none << none
        << qint64(0) << refused << none;
    // A non-text entry refuses the whole reply even beside a good address, whereas a text that is
    // too short is merely dropped.
    QTest::newRow("an address that is a number")
        << loginDataWithExt("pellumUrls", Json::array({kReplyHttpsUrl, 5})) << none << none << qint64(0)
        << refused << none;
    QTest::newRow("no addresses") << loginDataWithExt("pellumUrls", Json::array()) << none << none
                                  << qint64(0) << refused << none;
    // At 24 characters this entry passes the length rule, so its scheme is checked and the reply
    // is refused in spite of the good address before it.
    QTest::newRow("a long address that is no http(s) URL")
        << loginDataWithExt("pellumUrls", Json::array({kReplyHttpsUrl, "ftp://files.example.com/"})) << none
        << none << qint64(0) << refused << none;
}

void TestPellumConfcReply::sessionIsReadFromTheReply()
{
    QFETCH(Json, data);
    QFETCH(QString, userId);
    QFETCH(QString, displayName);
    QFETCH(qint64, bizUnitId);
    QFETCH(QStringList, baseUrls);
    QFETCH(QString, selected);
    try {
        const ParsedPellumSession parsed = PellumConfcReply::parseSession(data);
        // A session for a row without expected addresses means that a broken reply slipped
        // through.
        QVERIFY2(!baseUrls.isEmpty(), "a broken reply gave a session");
        const PellumBusinessSession& session = parsed.session;
        QCOMPARE(session.sessionId(), QStringLiteral("sess-1"));
        QCOMPARE(session.userId(), userId);
        QCOMPARE(session.displayName(), displayName);
        QCOMPARE(session.bizUnitId(), bizUnitId);
        QCOMPARE(session.bizTenantSn(), std::optional<QString>(QStringLiteral("T-1")));
        QCOMPARE(session.pellumBaseUrls(), baseUrls);
        QCOMPARE(session.selectedPellumBaseUrl(), selected);
        QVERIFY(parsed.extProps.is_object());
        // The extension properties come back as received: the tenant number still has its spaces
        // here, while the session above has it trimmed. Comparing the JSON text makes the spaces
        // visible.
        QCOMPARE(parsed.extProps.at("bizTenantSn").dump(), std::string("\" T-1 \""));
    } catch (const PellumConfcException& error) {
        // An accepted row that throws fails here and shows the exception's text; a refused row
        // goes on to the check of its kind.
        QVERIFY2(baseUrls.isEmpty(), qPrintable(error.toString()));
        QVERIFY(isBadResponse(error));
    }
}

void TestPellumConfcReply::accountSetsAreAnnouncedByListLength_data()
{
    QTest::addColumn<Json>("extProps");
    QTest::addColumn<bool>("several");
    QTest::newRow("neither key") << Json::object() << false;
    QTest::newRow("two-entry list") << Json{{"allErpItems", Json::array({1, 2})}} << true;
    QTest::newRow("one-entry list") << Json{{"allErpItems", Json::array({1})}} << false;
    QTest::newRow("two-entry list as text") << Json{{"allErpItems", R"([{"a":1},{"a":2}])"}} << true;
    QTest::newRow("one-entry list as text") << Json{{"allErpItems", "[1]"}} << false;
    // Either key can announce several account sets. The first list is empty, but demoItemsStr
    // holds three entries, and the padding around its text does no harm.
    QTest::newRow("demo items as text") << Json{{"allErpItems", "[]"}, {"demoItemsStr", " [1,2,3] "}} << true;
    // Unreadable text counts as no list. It must not throw, since the test has no catch.
    QTest::newRow("text not JSON") << Json{{"allErpItems", "[1,2"}} << false;
    QTest::newRow("text of an object") << Json{{"allErpItems", R"({"a":1,"b":2})"}} << false;
    // An object with two members also has size 2, so the reader has to check for a list before it
    // counts.
    QTest::newRow("object") << Json{{"allErpItems", {{"a", 1}, {"b", 2}}}} << false;
    QTest::newRow("number") << Json{{"allErpItems", 2}} << false;
    QTest::newRow("blank text") << Json{{"allErpItems", "  "}} << false;
}

void TestPellumConfcReply::accountSetsAreAnnouncedByListLength()
{
    QFETCH(Json, extProps);
    QFETCH(bool, several);
    QCOMPARE(PellumConfcReply::hasMultipleAccounts(extProps), several);
}

void TestPellumConfcReply::accountSetsAreReadFromTheRows()
{
    // Six rows give five account sets. The text "3" names the same unit as the number 3, so the
    // second row is dropped. The label is the first usable name: bizUnitName beats tenantName in
    // the first row, erpName beats name in the fourth. In the third row the blank name and the
    // number 1 are passed over, leaving companyName. The last row has no known name and gets a
    // label made from its id, 11.
    const Json rows = Json::array({
        Json{{"bizUnitId", 3}, {"bizUnitName", " 总店 "}, {"tenantName", "别名"}},
        Json{{"bizUnitId", "3"}, {"bizUnitName", "重复"}},
        Json{{"bizUnitId", 5.0}, {"bizUnitName", " "}, {"tenantName", 1}, {"companyName", "公司"}},
        Json{{"bizUnitId", 8}, {"erpName", "ERP"}, {"name", "名"}},
        Json{{"bizUnitId", 9}, {"name", " 名 "}},
        Json{{"bizUnitId", 11}, {"other", "x"}},
    });
    const QList<PellumAccessibleTenant> tenants =
        PellumConfcReply::accessibleTenantsFrom(Json{{"rows", rows}});
    // Has to come before the loop, which uses the same index for the five expected pairs; a
    // mismatch ends the test here.
    QCOMPARE(tenants.size(), 5);
    const QList<std::pair<qint64, QString>> expected{{3, QStringLiteral("总店")},
                                                     {5, QStringLiteral("公司")},
                                                     {8, QStringLiteral("ERP")},
                                                     {9, QStringLiteral("名")},
                                                     {11, QStringLiteral("账套 11")}};
    for (qsizetype i = 0; i < tenants.size(); ++i) {
        QCOMPARE(tenants[i].bizUnitId(), expected[i].first);
        QCOMPARE(tenants[i].label(), expected[i].second);
    }
    // The first row of a business unit wins, and its whole row is kept to be sent back.
    QCOMPARE(tenants[0].raw().dump(), rows[0].dump());
    // The second account set comes from the third row, because the row between was a repeat.
    QCOMPARE(tenants[1].raw().dump(), rows[2].dump());
    // An empty list is a valid answer with no account sets, whereas missing rows are refused in
    // the next test.
    QCOMPARE(PellumConfcReply::accessibleTenantsFrom(Json{{"rows", Json::array()}}).size(), 0);
}

void TestPellumConfcReply::brokenAccountSetRowsAreRefused_data()
{
    QTest::addColumn<Json>("data");
    QTest::newRow("rows missing") << Json::object();
    QTest::newRow("rows an object") << Json{{"rows", {{"bizUnitId", 1}}}};
    // Rows must be a real list. JSON text is not unpacked here, unlike extProps and allErpItems.
    QTest::newRow("rows as JSON text") << Json{{"rows", R"([{"bizUnitId":1}])"}};
    // A good row in front does not help: one broken row refuses the whole reply, so no shortened
    // list is returned.
    QTest::newRow("a row not an object") << Json{{"rows", Json::array({Json{{"bizUnitId", 1}}, 2})}};
    QTest::newRow("a row without a business unit")
        << Json{{"rows", Json::array({Json{{"bizUnitId", 1}}, Json{{"name", "x"}}})}};
    QTest::newRow("a row with business unit zero") << Json{{"rows", Json::array({Json{{"bizUnitId", 0}}})}};
}

void TestPellumConfcReply::brokenAccountSetRowsAreRefused()
{
    QFETCH(Json, data);
    try {
        PellumConfcReply::accessibleTenantsFrom(data);
        // Reached only when nothing was thrown. QFAIL records the failure and returns, so the
        // catch below does not swallow it.
        QFAIL("broken rows gave account sets");
    } catch (const PellumConfcException& error) {
        QVERIFY(isBadResponse(error));
    }
}

void TestPellumConfcReply::positiveIntegersTakeThreeForms_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<qint64>("expected"); // 0: refused
    QTest::newRow("integer") << Json(7) << qint64(7);
    // The largest signed 64-bit value still passes; the rows "unsigned past 64 bits" and "text
    // past 64 bits" are one above it.
    QTest::newRow("largest integer") << Json(std::int64_t(9223372036854775807))
                                     << qint64(9223372036854775807);
    QTest::newRow("whole real") << Json(7.0) << qint64(7);
    // Leading zeros are allowed and the text is read as decimal.
    QTest::newRow("decimal text") << Json("007") << qint64(7);
    QTest::newRow("padded text with sign") << Json(" +7 ") << qint64(7);
    QTest::newRow("zero") << Json(0) << qint64(0);
    QTest::newRow("negative") << Json(-7) << qint64(0);
    QTest::newRow("real with a fraction") << Json(7.5) << qint64(0);
    // A whole number, but above 9223372036854775807, so the range has to be checked before the
    // real is converted to qint64.
    QTest::newRow("real past 64 bits") << Json(1e19) << qint64(0);
    // This is 9223372036854775808, held by the JSON value as unsigned. Read carelessly as signed
    // it would turn negative.
    QTest::newRow("unsigned past 64 bits") << Json(std::uint64_t(1) << 63) << qint64(0);
    // Text is stricter than a number: the real 7.0 is accepted above, the text "7.0" is not.
    QTest::newRow("text with a fraction") << Json("7.0") << qint64(0);
    QTest::newRow("hexadecimal text") << Json("0x10") << qint64(0);
    QTest::newRow("negative text") << Json("-7") << qint64(0);
    QTest::newRow("text past 64 bits") << Json("9223372036854775808") << qint64(0);
    QTest::newRow("sign alone") << Json("+") << qint64(0);
    // A digit in Unicode, but not one of the ASCII digits 0 to 9, so a general digit test would
    // let it through.
    QTest::newRow("full-width digits") << Json("７") << qint64(0);
    // true must not be converted to 1.
    QTest::newRow("boolean") << Json(true) << qint64(0);
    QTest::newRow("null") << Json(nullptr) << qint64(0);
}

void TestPellumConfcReply::positiveIntegersTakeThreeForms()
{
    QFETCH(Json, value);
    QFETCH(qint64, expected);
    // Zero can stand for "refused" in the table because no accepted value is ever 0; it is turned
    // into an empty optional here.
    QCOMPARE(PellumConfcReply::requiredPositiveInt(&value),
             expected > 0 ? std::optional<qint64>(expected) : std::nullopt);
}

void TestPellumConfcReply::failureHasItsTextForm()
{
    // Code 0 is printed as a number, and the next case prints null for no code at all, so the text
    // must ask whether a code is present, not whether it is zero.
    QCOMPARE(PellumConfcException(PellumConfcFailureKind::unauthorized, 0).toString(),
             QStringLiteral("PellumConfcException(kind: unauthorized, code: 0)"));
    QCOMPARE(PellumConfcException(PellumConfcFailureKind::badResponse).toString(),
             QStringLiteral("PellumConfcException(kind: badResponse, code: null)"));
    // what() carries the same text as toString(), in UTF-8, for handlers that know only
    // std::exception.
    QCOMPARE(QString::fromUtf8(PellumConfcException(PellumConfcFailureKind::rateLimited, 429).what()),
             QStringLiteral("PellumConfcException(kind: rateLimited, code: 429)"));
}

QTEST_GUILESS_MAIN(TestPellumConfcReply)
#include "test_metatypes.h"
#include "tst_pellum_confc_reply.moc"
