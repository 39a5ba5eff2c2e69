/*
 * Checks how customer login data, tenant lists and reply envelopes are read from JSON, and which
 * message or failure kind each refusal gives. Most tests start from good data, change one thing
 * with a small helper, and compare the outcome with a record or text that differs in the same one
 * thing. Decoding refuses with FormatError and reply reading with CustomerApiException; helpers
 * turn both into plain values, so rows can list them as text. CustomerSession and CustomerTenant
 * are tested twice, through their JSON decoders and through create, which words its messages
 * differently.
 */
#include "records/customer/customer_records.h"

#include "base/errors.h"

#include <QTest>

#include <functional>
#include <limits>
#include <variant>

using namespace vandrel;

// Needed for the two records to be used as test columns; the macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(vandrel::CustomerSession)
Q_DECLARE_METATYPE(vandrel::CustomerTenant)
namespace {

// Login data with every field filled, the start for most rows. The blanks around the session id
// and the display name are there to show that both are trimmed; fullSession is what this decodes
// to.
Json loginData()
{
    return Json{{"guid", 7},      {"sessionId", " s-1 "},    {"saasId", 29},
                {"tenantId", 11}, {"displayName", " 张三 "}, {"_cid", "c-9"},
                {"bizUnitId", 3}, {"bizTenantSn", "T-1"}};
}

// Takes the object by value and returns the changed copy, so calls can be nested. An existing key
// is overwritten, and a null value leaves the key present, which is a different case from without.
Json with(Json json, const char* key, Json value)
{
    json[key] = std::move(value);
    return json;
}

// Removes the key itself, for the rows about missing fields as opposed to null ones.
Json without(Json json, const char* key)
{
    json.erase(key);
    return json;
}

// The session expected from loginData, for example " s-1 " read as "s-1". A field added to one has
// to be added to the other.
CustomerSession fullSession()
{
    return CustomerSession{.sessionId = "s-1",
                           .guid = 7,
                           .saasId = 29,
                           .tenantId = 11,
                           .displayName = QStringLiteral("张三"),
                           .cid = QStringLiteral("c-9"),
                           .bizUnitId = 3,
                           .bizTenantSn = QStringLiteral("T-1")};
}

// Applies the change straight to the fields, without passing through create, so it can also build
// sessions that break the rules.
CustomerSession sessionWith(const std::function<void(CustomerSession&)>& change)
{
    CustomerSession session = fullSession();
    change(session);
    return session;
}

// The session decoded, or the format error's message.
std::variant<CustomerSession, QString> decodeSession(const Json& data)
{
    // Only FormatError becomes a message. An exception of another type is not caught here and so
    // cannot pass for an expected refusal.
    try {
        return CustomerSession::fromJson(data);
    } catch (const FormatError& error) {
        return error.message();
    }
}

// The product type is a Json value, not a number, so that a row can also give it as text, such as
// "8".
Json tenantEntry(qint64 id, Json type = 2)
{
    return Json{{"saasId", 29}, {"id", id}, {"bizProductType", std::move(type)}};
}

// Builds a page whose count and total match its rows unless a test gives its own. Null stands for
// "not given", so a page with a null count cannot be made with this.
Json tenantPage(Json rows, Json count = nullptr, Json total = nullptr)
{
    // Read before the rows are moved into the result, since their size can no longer be relied on
    // afterwards.
    const auto size = qint64(rows.size());
    return Json{{"rows", std::move(rows)},
                {"count", count.is_null() ? Json(size) : std::move(count)},
                {"total", total.is_null() ? Json(size) : std::move(total)}};
}

Json enterprise(const char* sn, Json tenants) { return Json{{"sn", sn}, {"nvTenants", std::move(tenants)}}; }

// The message of the refusal, or a marker in angle brackets that no row expects, so a list
// accepted by mistake shows up in the comparison.
QString decodeFailure(const Json& data)
{
    try {
        CustomerTenant::decodeAccessible(data);
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("<accepted>");
}

// The reply's data as JSON text, or "<kind> <code> <msgId>" of its failure.
QString replyOutcome(int status, const QByteArray& body, bool allowEmptyData)
{
    // Dumping gives compact text, so the rows can state the data exactly, as in {"a":1}.
    try {
        return QString::fromStdString(
            customerReplyData({.statusCode = status, .body = QString::fromUtf8(body)}, allowEmptyData)
                .dump());
    } catch (const CustomerApiException& error) {
        // A dash stands for a missing code or message id: an HTTP 503 with no body reads
        // "unavailable 503 -".
        return customerApiFailureKindName(error.kind()) + QLatin1Char(' ')
               + (error.code() ? QString::number(*error.code()) : QStringLiteral("-")) + QLatin1Char(' ')
               + error.msgId().value_or(QStringLiteral("-"));
    }
}

} // namespace

class TestCustomerRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void integersComeFromNumbersAndDecimalTexts_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<std::optional<qint64>>("expected");
        const std::optional<qint64> none;
        QTest::newRow("integer") << Json(29) << std::optional<qint64>(29);
        QTest::newRow("negative") << Json(-3) << std::optional<qint64>(-3);
        // A number stored as a real is taken when it has no fraction; 29.5 is refused, not
        // rounded.
        QTest::newRow("number without fraction") << Json(29.0) << std::optional<qint64>(29);
        QTest::newRow("number with fraction") << Json(29.5) << none;
        QTest::newRow("text") << Json("29") << std::optional<qint64>(29);
        QTest::newRow("signed texts") << Json("-7") << std::optional<qint64>(-7);
        QTest::newRow("plus sign") << Json("+7") << std::optional<qint64>(7);
        // Texts are not trimmed here, so one blank after the digits is enough to refuse them.
        QTest::newRow("text with blank") << Json("29 ") << none;
        // Stricter than for numbers: 29.0 is taken as a number but not as a text.
        QTest::newRow("text with fraction") << Json("29.0") << none;
        QTest::newRow("hexadecimal text") << Json("0x1d") << none;
        QTest::newRow("sign alone") << Json("-") << none;
        QTest::newRow("empty text") << Json("") << none;
        // The two ends of the 64-bit range have to come through exactly, which a way through
        // double would not manage.
        QTest::newRow("largest text")
            << Json("9223372036854775807") << std::optional<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest text")
            << Json("-9223372036854775808") << std::optional<qint64>(std::numeric_limits<qint64>::min());
        // One more than the largest value: none, without wrapping round or stopping at the limit.
        QTest::newRow("text past 64 bits") << Json("9223372036854775808") << none;
        // JSON can hold this as an unsigned number; a plain cast to a signed one would turn it
        // into -1.
        QTest::newRow("unsigned past 64 bits") << Json(18446744073709551615ULL) << none;
        // A whole number, but above the largest signed 64-bit value of about 9.22e18.
        QTest::newRow("huge number") << Json(1e19) << none;
        // A boolean does not count as 0 or 1.
        QTest::newRow("boolean") << Json(true) << none;
        QTest::newRow("null") << Json(nullptr) << none;
        QTest::newRow("list") << Json::array({1}) << none;
    }

    void integersComeFromNumbersAndDecimalTexts()
    {
        QFETCH(Json, value);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(customerIntegerValue(&value), expected);
        // A null pointer reads as no value, like a JSON null.
        QCOMPARE(customerIntegerValue(nullptr), std::optional<qint64>());
    }

    void sessionDecodes_data()
    {
        QTest::addColumn<Json>("data");
        QTest::addColumn<CustomerSession>("expected");

        QTest::newRow("every field") << loginData() << fullSession();
        QTest::newRow("user id in place of guid")
            << with(without(loginData(), "guid"), "userId", 7) << fullSession();
        // A null guid counts as missing, so userId is read in its place.
        QTest::newRow("null guid falls back")
            << with(with(loginData(), "guid", nullptr), "userId", 7) << fullSession();
        QTest::newRow("numbers as texts")
            << with(with(loginData(), "saasId", "29"), "guid", "7") << fullSession();
        QTest::newRow("number without fraction") << with(loginData(), "tenantId", 11.0) << fullSession();
        // A null tenant leaves the session without one and is no error, while a tenant of 0 is
        // refused.
        QTest::newRow("no tenant") << with(loginData(), "tenantId", nullptr)
                                   << sessionWith([](CustomerSession& s) { s.tenantId.reset(); });
        QTest::newRow("user name in place of display name")
            << with(without(loginData(), "displayName"), "userName", "李四")
            << sessionWith([](CustomerSession& s) { s.displayName = QStringLiteral("李四"); });
        // The blank name is present, so userName is not looked at; the name is trimmed to nothing
        // and ends up unset.
        QTest::newRow("blank display name is none, without falling back")
            << with(with(loginData(), "displayName", " "), "userName", "李四")
            << sessionWith([](CustomerSession& s) { s.displayName.reset(); });
        // A display name of the wrong type is dropped and the session still decodes, unlike a guid
        // or session id of the wrong type.
        QTest::newRow("display name not a text")
            << with(loginData(), "displayName", 5)
            << sessionWith([](CustomerSession& s) { s.displayName.reset(); });
        // The three fields are moved from the data to extProps, with the business unit as the text
        // "3" to show that texts are read as numbers there too.
        Json inExtras = without(without(without(loginData(), "_cid"), "bizUnitId"), "bizTenantSn");
        inExtras["extProps"] = Json{{"_cid", "c-9"}, {"bizUnitId", "3"}, {"bizTenantSn", "T-1"}};
        QTest::newRow("extra properties") << inExtras << fullSession();
        // Both places hold a cid and a business unit, and the values "other" and 99 must lose to
        // those in the data.
        QTest::newRow("data comes before the extra properties") << with(
            with(loginData(), "extProps", Json{{"_cid", "other"}, {"bizUnitId", 99}}), "bizTenantSn", "T-1")
                                                                << fullSession();
        // A null in the data does not hide the value in extProps, just as a missing key would not.
        QTest::newRow("null in data reads the extra properties")
            << with(with(loginData(), "_cid", nullptr), "extProps", Json{{"_cid", "c-9"}}) << fullSession();
        // Blank is not the same as null: it ends the search, so the "c-9" in extProps is not taken
        // and the cid is unset.
        QTest::newRow("blank cid is none")
            << with(with(loginData(), "_cid", "  "), "extProps", Json{{"_cid", "c-9"}})
            << sessionWith([](CustomerSession& s) { s.cid.reset(); });
        // The cid keeps its outer blanks, unlike the session id and the display name.
        QTest::newRow("cid kept as it stands")
            << with(loginData(), "_cid", " c-9 ") << sessionWith([](CustomerSession& s) { s.cid = " c-9 "; });
        // The list does contain an object with a cid, but only an object directly under extProps
        // is searched, and the list itself is no error.
        QTest::newRow("extra properties not an object")
            << with(without(loginData(), "_cid"), "extProps", Json::array({Json{{"_cid", "x"}}}))
            << sessionWith([](CustomerSession& s) { s.cid.reset(); });
        // 0 is a valid business unit, whereas it is refused for guid, saasId and tenantId.
        QTest::newRow("business unit 0")
            << with(loginData(), "bizUnitId", 0) << sessionWith([](CustomerSession& s) { s.bizUnitId = 0; });
        QTest::newRow("unknown keys are ignored")
            << with(loginData(), "extra", Json::array()) << fullSession();
    }

    void sessionDecodes()
    {
        QFETCH(Json, data);
        QFETCH(CustomerSession, expected);
        const auto decoded = decodeSession(data);
        // A refusal is reported with the decoder's own message, which tells more than a failed
        // variant access would.
        if (const QString* error = std::get_if<QString>(&decoded))
            QFAIL(qPrintable(*error));
        QCOMPARE(std::get<CustomerSession>(decoded), expected);
    }

    void sessionRefusals_data()
    {
        QTest::addColumn<Json>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an object") << Json::array() << "object expected";
        QTest::newRow("no guid") << without(loginData(), "guid") << "guid expected";
        QTest::newRow("guid 0") << with(loginData(), "guid", 0) << "guid expected";
        QTest::newRow("guid with fraction") << with(loginData(), "guid", 7.5) << "guid expected";
        // The fallback to userId is for a missing or null guid only. Here "x" is present, so the
        // good 7 in userId is not used.
        QTest::newRow("broken guid does not fall back")
            << with(with(loginData(), "guid", "x"), "userId", 7) << "guid expected";
        QTest::newRow("no session id") << without(loginData(), "sessionId") << "sessionId expected";
        // A tab and a blank are trimmed away, and an empty id is treated like a missing one.
        QTest::newRow("blank session id") << with(loginData(), "sessionId", "\t ") << "sessionId expected";
        QTest::newRow("session id not a text") << with(loginData(), "sessionId", 5) << "sessionId expected";
        QTest::newRow("no saas") << without(loginData(), "saasId") << "saasId expected";
        QTest::newRow("saas 0") << with(loginData(), "saasId", 0) << "saasId expected";
        // 15 is a valid number but not the accepted one, so its message differs from that for a
        // missing or zero saasId.
        QTest::newRow("another saas") << with(loginData(), "saasId", 15) << "unexpected saasId";
        QTest::newRow("tenant 0") << with(loginData(), "tenantId", 0) << "tenantId expected";
        QTest::newRow("tenant as a word") << with(loginData(), "tenantId", "one") << "tenantId expected";
        // -1 is an integer that breaks the range, while "x" in the next row is not an integer at
        // all; each has its own message.
        QTest::newRow("negative business unit")
            << with(loginData(), "bizUnitId", -1) << "bizUnitId must not be negative";
        QTest::newRow("business unit as a word")
            << with(loginData(), "bizUnitId", "x") << "bizUnitId expected";
        // The guid is read first, so its message wins over a later broken rule.
        QTest::newRow("first broken rule")
            << with(with(loginData(), "guid", 0), "saasId", 15) << "guid expected";
    }

    void sessionRefusals()
    {
        QFETCH(Json, data);
        QFETCH(QString, message);
        const auto decoded = decodeSession(data);
        // Without this check a session decoded by mistake would make the std::get below throw
        // instead of failing the test.
        QVERIFY(std::holds_alternative<QString>(decoded));
        QCOMPARE(std::get<QString>(decoded), message);
    }

    // Each row carries a session and a tenant because the columns are fixed; `isSession` says
    // which one is tested, and the other is a good filler.
    void recordsHoldTheirRules_data()
    {
        QTest::addColumn<bool>("isSession");
        QTest::addColumn<CustomerSession>("session");
        QTest::addColumn<CustomerTenant>("tenant");
        QTest::addColumn<QString>("message");
        const CustomerTenant good{.tenantId = 1, .enterpriseSn = "E1", .bizProductType = 2};
        // Copies the good tenant for each row and changes the copy, without create, so the broken
        // values get as far as the check under test.
        const auto tenantWith = [good](const std::function<void(CustomerTenant&)>& change) {
            CustomerTenant tenant = good;
            change(tenant);
            return tenant;
        };
        // create says "must not be blank" or "must be positive" where the JSON decoder says
        // "expected", so the two message sets are not interchangeable.
        QTest::newRow("blank session id")
            << true << sessionWith([](CustomerSession& s) { s.sessionId = " "; }) << good
            << "sessionId must not be blank";
        QTest::newRow("guid 0") << true << sessionWith([](CustomerSession& s) { s.guid = 0; }) << good
                                << "guid must be positive";
        QTest::newRow("saas 30") << true << sessionWith([](CustomerSession& s) { s.saasId = 30; }) << good
                                 << "unexpected saasId";
        QTest::newRow("tenant 0") << true << sessionWith([](CustomerSession& s) { s.tenantId = 0; }) << good
                                  << "tenantId must be positive";
        QTest::newRow("unit -1") << true << sessionWith([](CustomerSession& s) { s.bizUnitId = -1; }) << good
                                 << "bizUnitId must not be negative";
        // An empty message means that create has to accept the record.
        QTest::newRow("good session") << true << fullSession() << good << QString();
        QTest::newRow("tenant id 0") << false << fullSession()
                                     << tenantWith([](CustomerTenant& t) { t.tenantId = 0; })
                                     << "tenantId must be positive";
        QTest::newRow("blank enterprise number")
            << false << fullSession() << tenantWith([](CustomerTenant& t) { t.enterpriseSn = ""; })
            << "enterpriseSn must not be blank";
        QTest::newRow("product 0") << false << fullSession()
                                   << tenantWith([](CustomerTenant& t) { t.bizProductType = 0; })
                                   << "bizProductType must be positive";
        QTest::newRow("tenant unit -1")
            << false << fullSession() << tenantWith([](CustomerTenant& t) { t.bizUnitId = -1; })
            << "bizUnitId must not be negative";
        QTest::newRow("good tenant") << false << fullSession() << good << QString();
    }

    void recordsHoldTheirRules()
    {
        QFETCH(bool, isSession);
        QFETCH(CustomerSession, session);
        QFETCH(CustomerTenant, tenant);
        QFETCH(QString, message);
        QString failure;
        try {
            // A record that keeps the rules comes back equal to what went in; create neither trims
            // nor fills in anything here.
            if (isSession)
                QCOMPARE(CustomerSession::create(session), session);
            else
                QCOMPARE(CustomerTenant::create(tenant), tenant);
        } catch (const FormatError& error) {
            failure = error.message();
        }
        // For refused records this is the real check, as the comparisons above are never reached
        // once create throws.
        QCOMPARE(failure, message);
    }

    void tenantListKeepsEveryTenantInOrder()
    {
        // The number " E1 " is to be trimmed. Id 12 stands before 11, so a result sorted by id
        // would be noticed, and the second product type is given as text.
        Json first = enterprise(" E1 ", Json::array({tenantEntry(12), tenantEntry(11, "8")}));
        // The enterprise name keeps its outer blanks in the result, while the tenant's full name
        // below loses them.
        first["snName"] = " 织里集团 ";
        first["nvTenants"][0]["fullName"] = " 织里批发一部 ";
        first["nvTenants"][0]["shortName"] = "一部";
        first["nvTenants"][0]["bizUnitId"] = "4";
        // 0 is allowed for this number; the refusal rows show that -1 is not.
        first["nvTenants"][0]["bizTenantId"] = 0;
        // A blank full name and a null business unit both read as not set.
        first["nvTenants"][1]["fullName"] = "  ";
        first["nvTenants"][1]["bizUnitId"] = nullptr;
        Json second = enterprise("E2", Json::array({tenantEntry(30, 5)}));
        // An empty enterprise name also reads as none, so the tenant of E2 is expected without
        // one.
        second["snName"] = "";
        // An enterprise without tenants counts as a row of the page but adds nothing to the list.
        Json third = enterprise("E3", Json::array());
        // The count of 3 has to equal the rows of this page, which are enterprises and not
        // tenants. The total may be larger, here 10, and may be given as text.
        const QList<CustomerTenant> tenants =
            CustomerTenant::decodeAccessible(tenantPage(Json::array({first, second, third}), 3, "10"));

        QCOMPARE(tenants.size(), 3);
        QCOMPARE(tenants.at(0), (CustomerTenant{.tenantId = 12,
                                                .enterpriseSn = "E1",
                                                .snName = QStringLiteral(" 织里集团 "),
                                                .bizProductType = 2,
                                                .bizUnitId = 4,
                                                .fullName = QStringLiteral("织里批发一部"),
                                                .shortName = QStringLiteral("一部")}));
        // Fields not named here are expected unset, which covers the blank full name and the null
        // business unit.
        QCOMPARE(tenants.at(1), (CustomerTenant{.tenantId = 11,
                                                .enterpriseSn = "E1",
                                                .snName = QStringLiteral(" 织里集团 "),
                                                .bizProductType = 8}));
        // Product type 5 belongs to no known product, but the number is kept and the tenant stays
        // in the list.
        QCOMPARE(tenants.at(2), (CustomerTenant{.tenantId = 30, .enterpriseSn = "E2", .bizProductType = 5}));

        QCOMPARE(tenants.at(0).businessProduct(), CustomerBusinessProduct::pellumWholesale);
        QCOMPARE(tenants.at(1).businessProduct(), CustomerBusinessProduct::dovettaDiary);
        QVERIFY(tenants.at(1).supportsCustomerLogin());
        // Tenants of an unknown product are listed but cannot sign in.
        QCOMPARE(tenants.at(2).businessProduct(), std::nullopt);
        QVERIFY(!tenants.at(2).supportsCustomerLogin());
        // A page with no rows and both counts at 0 is a valid answer, not an error.
        QVERIFY(CustomerTenant::decodeAccessible(tenantPage(Json::array())).isEmpty());
    }

    void tenantListRefusals_data()
    {
        QTest::addColumn<Json>("data");
        QTest::addColumn<QString>("message");
        // One good enterprise with one tenant; the rows about counts use it so that only the
        // counts are wrong.
        const Json one = Json::array({enterprise("E1", Json::array({tenantEntry(1)}))});
        // Wraps the changed tenant in a page that is otherwise good, so the message can only come
        // from the changed key.
        const auto entryWith = [](const char* key, Json value) {
            Json entry = tenantEntry(1);
            entry[key] = std::move(value);
            return tenantPage(Json::array({enterprise("E1", Json::array({entry}))}));
        };
        QTest::newRow("not an object") << Json::array() << "object expected";
        // The counts are present and valid here, so the message is about the missing rows alone.
        QTest::newRow("no rows") << Json{{"count", 0}, {"total", 0}} << "tenant rows expected";
        QTest::newRow("rows not a list")
            << Json{{"rows", Json::object()}, {"count", 0}, {"total", 0}} << "tenant rows expected";
        QTest::newRow("no count") << Json{{"rows", one}, {"total", 1}} << "count expected";
        // -1 is an integer, but it gets the same message as a missing count.
        QTest::newRow("negative count") << tenantPage(one, -1, 1) << "count expected";
        QTest::newRow("total as a word") << tenantPage(one, 1, "many") << "total expected";
        QTest::newRow("count above the rows") << tenantPage(one, 2, 2) << "tenant page counts inconsistent";
        // Three rows with a count of 2. The total of 3 is not below the count, so the mismatch
        // with the rows is what gets refused.
        QTest::newRow("count below the rows") << tenantPage(
            Json::array({one[0], enterprise("E2", Json::array()), enterprise("E3", Json::array())}), 2, 3)
                                              << "tenant page counts inconsistent";
        // The count matches the single row, but a total of 0 cannot be smaller than the page it
        // covers.
        QTest::newRow("total below count") << tenantPage(one, 1, 0) << "tenant page counts inconsistent";
        QTest::newRow("row not an object") << tenantPage(Json::array({1})) << "object expected";
        // The tenants list is present, if empty, so the blank enterprise number is the only thing
        // wrong.
        QTest::newRow("blank number")
            << tenantPage(Json::array({enterprise(" ", Json::array())})) << "sn expected";
        QTest::newRow("no tenants list")
            << tenantPage(Json::array({Json{{"sn", "E1"}}})) << "nvTenants expected";
        QTest::newRow("entry not an object")
            << tenantPage(Json::array({enterprise("E1", Json::array({nullptr}))})) << "object expected";
        // A null saasId is treated as missing; a different number, as in the next row, has its own
        // message.
        QTest::newRow("no saas") << entryWith("saasId", nullptr) << "saasId expected";
        QTest::newRow("another saas") << entryWith("saasId", 15) << "unexpected tenant saasId";
        QTest::newRow("id 0") << entryWith("id", 0) << "id expected";
        QTest::newRow("product 0") << entryWith("bizProductType", 0) << "bizProductType expected";
        QTest::newRow("negative tenant number") << entryWith("bizTenantId", -1) << "bizTenantId expected";
        QTest::newRow("business unit as a word") << entryWith("bizUnitId", "x") << "bizUnitId expected";
        // Tenant 4 appears under E1 with product 2 and under E2 with product 8. The id alone has
        // to be unique across the whole page, so neither difference helps.
        QTest::newRow("same tenant in two enterprises")
            << tenantPage(Json::array({enterprise("E1", Json::array({tenantEntry(4)})),
                                       enterprise("E2", Json::array({tenantEntry(4, 8)}))}))
            << "duplicate tenant";
    }

    void tenantListRefusals()
    {
        QFETCH(Json, data);
        QFETCH(QString, message);
        QCOMPARE(decodeFailure(data), message);
    }

    void tenantLabelsAndProducts_data()
    {
        QTest::addColumn<CustomerTenant>("tenant");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("productTitle");
        // Each tenant below is a copy of the one before with one more name, so each row shows that
        // the added name wins over those already there.
        const CustomerTenant bare{.tenantId = 1, .enterpriseSn = "E7", .bizProductType = 2};
        CustomerTenant named = bare;
        named.snName = QStringLiteral("企业名");
        // The short name is set while the enterprise name remains, so the label has to prefer the
        // short one.
        CustomerTenant shortNamed = named;
        shortNamed.shortName = QStringLiteral("简称");
        shortNamed.bizProductType = 8;
        // All three names are set here; the full name comes first.
        CustomerTenant fullNamed = shortNamed;
        fullNamed.fullName = QStringLiteral("全称");
        CustomerTenant unknown = bare;
        unknown.bizProductType = 5;
        // With no name at all the label is made from the enterprise number.
        QTest::newRow("no names") << bare << "企业 E7"
                                  << "Pellum批发版";
        QTest::newRow("enterprise name") << named << "企业名"
                                         << "Pellum批发版";
        QTest::newRow("short name") << shortNamed << "简称"
                                    << "Dovetta日记";
        QTest::newRow("full name") << fullNamed << "全称"
                                   << "Dovetta日记";
        // An empty title stands for no product; the label does not depend on the product and works
        // as before.
        QTest::newRow("unknown product") << unknown << "企业 E7" << QString();
    }

    void tenantLabelsAndProducts()
    {
        QFETCH(CustomerTenant, tenant);
        QFETCH(QString, label);
        QFETCH(QString, productTitle);
        QCOMPARE(tenant.label(), label);
        const std::optional<CustomerBusinessProduct> product = tenant.businessProduct();
        QCOMPARE(product ? customerBusinessProductTitle(*product) : QString(), productTitle);
        // Turning the product back into its number has to give the number it came from; a tenant
        // of an unknown product has nothing to turn back.
        if (product)
            QCOMPARE(customerBizProductType(*product), tenant.bizProductType);
    }

    void replyEnvelopes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("allowEmptyData");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("object data") << 200 << QByteArray(R"({"code":0,"data":{"a":1}})") << false
                                     << R"({"a":1})";
        QTest::newRow("any data") << 200 << QByteArray(R"({"code":0,"data":[1]})") << false << "[1]";
        // Statuses of the 2xx range other than 200 are read in the same way.
        QTest::newRow("success true")
            << 204 << QByteArray(R"({"code":0,"success":true,"data":0})") << false << "0";
        // Only the boolean false refuses; the text "false" is ignored.
        QTest::newRow("success as a text is no refusal")
            << 200 << QByteArray(R"({"code":0,"success":"false","data":1})") << false << "1";
        // The fraction of the code is cut off, so 0.7 counts as 0 and the reply succeeds.
        // customerIntegerValue is stricter and gives no value for such a number.
        QTest::newRow("code truncated") << 200 << QByteArray(R"({"code":0.7,"data":1})") << false << "1";
        // When empty data is allowed, missing and null data both become an empty object, so the
        // caller still gets an object.
        QTest::newRow("missing data allowed") << 200 << QByteArray(R"({"code":0})") << true << "{}";
        QTest::newRow("null data allowed") << 200 << QByteArray(R"({"code":0,"data":null})") << true << "{}";
        // The same body without that permission is a bad response. There is no code in the
        // outcome, although the reply itself said 0.
        QTest::newRow("missing data required")
            << 200 << QByteArray(R"({"code":0})") << false << "badResponse - -";
        QTest::newRow("null data required")
            << 200 << QByteArray(R"({"code":0,"data":null})") << false << "badResponse - -";
        // The HTTP status comes before the body: even a good envelope is refused, and the code in
        // the failure is the status.
        QTest::newRow("429") << 429 << QByteArray(R"({"code":0,"data":1})") << false << "rateLimited 429 -";
        QTest::newRow("503") << 503 << QByteArray() << true << "unavailable 503 -";
        QTest::newRow("302") << 302 << QByteArray() << true << "unavailable 302 -";
        // 199 lies just below the accepted range, so the good body does not count.
        QTest::newRow("199") << 199 << QByteArray(R"({"code":0})") << true << "unavailable 199 -";
        // Allowing empty data covers a missing data key, not a missing envelope.
        QTest::newRow("empty body") << 200 << QByteArray() << true << "badResponse - -";
        QTest::newRow("not json") << 200 << QByteArray("ok") << true << "badResponse - -";
        QTest::newRow("list body") << 200 << QByteArray("[]") << true << "badResponse - -";
        // The brackets are balanced and the JSON is valid; only the depth of 70 lists within the
        // object makes it a bad response.
        QTest::newRow("too deep") << 200 << "{\"data\":" + QByteArray(70, '[') + QByteArray(70, ']') + "}"
                                  << true << "badResponse - -";
        // success false refuses even with code 0, which the failure then carries, and the message
        // text decides the kind.
        QTest::newRow("refused success")
            << 200 << QByteArray(R"({"code":0,"success":false,"msg":"请求过于频繁"})") << true
            << "rateLimited 0 -";
        // The text "0" is not read as a code, so the reply is no success and the failure has no
        // code to show.
        QTest::newRow("code as a text")
            << 200 << QByteArray(R"({"code":"0","data":1})") << false << "unavailable - -";
        QTest::newRow("no code") << 200 << QByteArray(R"({"data":1})") << false << "unavailable - -";

        // Builds a failing envelope; a null argument leaves its key out. The HTTP status in these
        // rows is 200, so the 500 in the outcomes is the envelope's own code.
        const auto failure = [](const char* msgId, const char* msg) {
            Json envelope{{"code", 500}};
            if (msgId)
                envelope["msgId"] = msgId;
            if (msg)
                envelope["msg"] = msg;
            return QByteArray::fromStdString(envelope.dump());
        };
        // A known message id decides by itself, although the text speaks of a missing permission.
        QTest::newRow("no business enterprise")
            << 200 << failure("vandrel_no_business_enterprise", "没有权限") << false
            << "unsupportedBusinessProduct 500 vandrel_no_business_enterprise";
        // "Forbidden" alone would give the forbidden kind, as a later row shows; the known id is
        // looked at first.
        QTest::newRow("illegal session, whatever the text")
            << 200 << failure("gateway_sessionid_illegal", "Forbidden") << false
            << "unauthorized 500 gateway_sessionid_illegal";
        // Here too the id wins, as the word "session" in the text would otherwise mean
        // unauthorized.
        QTest::newRow("invalid external request") << 200 << failure("external_app_request_invalid", "session")
                                                  << false << "invalidInput 500 external_app_request_invalid";
        QTest::newRow("forbidden in any case")
            << 200 << failure(nullptr, "Access FORBIDDEN") << false << "forbidden 500 -";
        QTest::newRow("no right") << 200 << failure(nullptr, "无权访问") << false << "forbidden 500 -";
        // With no known id, the words are searched in the id as well as in the text, whatever
        // their case.
        QTest::newRow("not admin in the id")
            << 200 << failure("NOT_ADMIN", nullptr) << false << "forbidden 500 NOT_ADMIN";
        // The id has "session" and the text has "forbidden"; the order of the checks makes it
        // forbidden, so moving them would change the result.
        QTest::newRow("forbidden before session")
            << 200 << failure("session_x", "forbidden") << false << "forbidden 500 session_x";
        QTest::newRow("session") << 200 << failure(nullptr, "Session expired") << false
                                 << "unauthorized 500 -";
        QTest::newRow("not signed in")
            << 200 << failure(nullptr, "用户未登录") << false << "unauthorized 500 -";
        QTest::newRow("captcha") << 200 << failure("CAPTCHA_WRONG", nullptr) << false
                                 << "unauthorized 500 CAPTCHA_WRONG";
        QTest::newRow("code wrong") << 200 << failure(nullptr, "验证码错误") << false << "unauthorized 500 -";
        QTest::newRow("too often") << 200 << failure(nullptr, "操作频繁") << false << "rateLimited 500 -";
        QTest::newRow("rate") << 200 << failure("RATE_LIMIT", nullptr) << false
                              << "rateLimited 500 RATE_LIMIT";
        QTest::newRow("parameters") << 200 << failure(nullptr, "参数错误") << false << "invalidInput 500 -";
        // A failure that matches no id and no word falls through to unavailable.
        QTest::newRow("anything else")
            << 200 << failure("E_BUSY", "busy") << false << "unavailable 500 E_BUSY";
        // Joined directly, the id "ses" and the text "sion" would spell "session". They must not
        // match across the gap between them.
        QTest::newRow("words across the blank")
            << 200 << failure("ses", "sion") << false << "unavailable 500 ses";
        // Neither value is a text, so the id is reported as missing and the word "session" inside
        // the object is not searched. The code 7 is still passed on.
        QTest::newRow("message id not a text")
            << 200 << QByteArray(R"({"code":7,"msgId":5,"msg":{"session":1}})") << false << "unavailable 7 -";
    }

    void replyEnvelopes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, allowEmptyData);
        QFETCH(QString, outcome);
        QCOMPARE(replyOutcome(status, body, allowEmptyData), outcome);
    }

    void failureTextNamesEveryPart()
    {
        const CustomerApiException full(CustomerApiFailureKind::unauthorized, 46101,
                                        QStringLiteral("gateway_sessionid_illegal"));
        QCOMPARE(full.toString(),
                 QStringLiteral("CustomerApiException(kind: unauthorized, code: 46101, msgId: "
                                "gateway_sessionid_illegal)"));
        // what() has to carry the same text as toString, in UTF-8, so code that catches the
        // exception by its base type still sees every part.
        QCOMPARE(QString::fromUtf8(full.what()), full.toString());
        // Code and message id left out are written as null, not dropped from the text.
        QCOMPARE(CustomerApiException(CustomerApiFailureKind::unsupportedBusinessProduct).toString(),
                 QStringLiteral(
                     "CustomerApiException(kind: unsupportedBusinessProduct, code: null, msgId: null)"));
    }

    void productsByNumber()
    {
        QCOMPARE(customerBusinessProductFromBizProductType(2), CustomerBusinessProduct::pellumWholesale);
        QCOMPARE(customerBusinessProductFromBizProductType(8), CustomerBusinessProduct::dovettaDiary);
        // Neighbours of the two known numbers, a negated one and a multiple: the match has to be
        // exact.
        for (const qint64 other : {0, 1, 5, -2, 16})
            QCOMPARE(customerBusinessProductFromBizProductType(other), std::nullopt);
    }
};

// Runs with a QCoreApplication and no GUI, which is enough because the tests handle plain values
// only.
QTEST_GUILESS_MAIN(TestCustomerRecords)
#include "test_metatypes.h"
#include "tst_customer_records.moc"
