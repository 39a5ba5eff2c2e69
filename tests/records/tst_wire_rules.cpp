/*
 * Checks the rules that turn JSON fields of wire records into values, and the helpers for
 * trimming, code points, signatures, timestamps and kinds. Related rules run on the same row,
 * which shows where they part: a wrong type makes the lenient string rules fall back, while the
 * strict string and the integer rules throw ImWireTypeError. Timestamp checks also depend on the
 * process's time zone, so the slot that changes TZ puts it back before it compares anything.
 */
#include "records/wire_rules.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace vandrel;

namespace {

Json parse(const char* text) { return Json::parse(text); }

// Decodes one element of an object list; raises through reqInt like a real record would.
struct Item {
    qint64 id = 0;
    QString name;
};

// An absent id gives 0 and an absent name gives an empty text, so {"name":"b"} decodes to 0 and
// "b". An id of another type throws out of here.
Item decodeItem(const Json& object) { return Item{reqInt(object, "id"), stringOrEmpty(object, "name")}; }

} // namespace

class TestImWireRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stringRules_data();
    void stringRules();
    void strictStringRejectsOtherTypes_data();
    void strictStringRejectsOtherTypes();
    void integerRules_data();
    void integerRules();
    void integerRulesRejectNonNumbers_data();
    void integerRulesRejectNonNumbers();
    void trueOnly_data();
    void trueOnly();
    void objectListSkipsNonObjectsAndPropagatesErrors();
    void nonObjectRecordReadsEveryKeyAsAbsent();
    void trimming_data();
    void trimming();
    void codePoints();
    void signatures_data();
    void signatures();
    void epochSeconds_data();
    void epochSeconds();
    void epochSecondsIgnoreLocalZoneForExplicitOffsets();
    void localTimeWithoutZone();
    void principalAndRoleKinds_data();
    void principalAndRoleKinds();
};

void TestImWireRules::stringRules_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("orEmpty");
    QTest::addColumn<bool>("orNullIsNull");
    QTest::addColumn<bool>("strictIsNull");

    // Reading a field does not trim: the blanks around "hi" stay.
    QTest::newRow("string") << R"({"v":"  hi "})"
                            << "  hi " << false << false;
    // An empty string is a value, so both optional rules hold it instead of reporting null.
    QTest::newRow("empty string") << R"({"v":""})"
                                  << "" << false << false;
    QTest::newRow("unicode") << R"({"v":"订单\u00e9"})" << QString::fromUtf8("订单é") << false << false;
    QTest::newRow("absent") << R"({"x":"a"})"
                            << "" << true << true;
    QTest::newRow("null") << R"({"v":null})"
                          << "" << true << true;
}

void TestImWireRules::stringRules()
{
    QFETCH(QString, json);
    QFETCH(QString, orEmpty);
    QFETCH(bool, orNullIsNull);
    QFETCH(bool, strictIsNull);
    const Json object = Json::parse(json.toStdString());

    QCOMPARE(stringOrEmpty(object, "v"), orEmpty);
    const auto orNull = stringOrNull(object, "v");
    QCOMPARE(!orNull.has_value(), orNullIsNull);
    // `orEmpty` also serves as the expected value here: when a rule returns something, it must be
    // the text the others return.
    if (orNull)
        QCOMPARE(*orNull, orEmpty);
    const auto strict = strictString(object, "v");
    QCOMPARE(!strict.has_value(), strictIsNull);
    if (strict)
        QCOMPARE(*strict, orEmpty);
}

void TestImWireRules::strictStringRejectsOtherTypes_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("number") << R"({"v":12})";
    QTest::newRow("bool") << R"({"v":false})";
    QTest::newRow("object") << R"({"v":{}})";
    QTest::newRow("array") << R"({"v":["a"]})";
}

void TestImWireRules::strictStringRejectsOtherTypes()
{
    QFETCH(QString, json);
    const Json object = Json::parse(json.toStdString());
    // The lenient rules fall back on the same values...
    QCOMPARE(stringOrEmpty(object, "v"), QString());
    QVERIFY(!stringOrNull(object, "v").has_value());
    // ...the strict one raises and names the field.
    try {
        strictString(object, "v");
        // Reached only when nothing was thrown, so a silent null fails as much as an accepted
        // value.
        QFAIL("strictString accepted a non-string");
    } catch (const ImWireTypeError& e) {
        QCOMPARE(e.field(), std::string("v"));
    }
}

void TestImWireRules::integerRules_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<qint64>("req");
    QTest::addColumn<bool>("optIsNull");

    // For `reqInt` an absent or null field is no error but 0. Only `optInt` can tell it from a
    // real 0.
    QTest::newRow("absent") << R"({})" << qint64(0) << true;
    QTest::newRow("null") << R"({"v":null})" << qint64(0) << true;
    QTest::newRow("integer") << R"({"v":42})" << qint64(42) << false;
    QTest::newRow("negative") << R"({"v":-7})" << qint64(-7) << false;
    // Reals are cut toward zero: 3.9 gives 3 and -3.9 gives -3, where flooring would give -4.
    QTest::newRow("real 3.9") << R"({"v":3.9})" << qint64(3) << false;
    QTest::newRow("real -3.9") << R"({"v":-3.9})" << qint64(-3) << false;
    QTest::newRow("real 7.0") << R"({"v":7.0})" << qint64(7) << false;
    QTest::newRow("exponent") << R"({"v":1.5e3})" << qint64(1500) << false;
    // Converting a double outside the range of qint64 is undefined in C++, so the limits have to
    // be applied before the conversion.
    QTest::newRow("beyond 64 bits saturates")
        << R"({"v":1e300})" << std::numeric_limits<qint64>::max() << false;
    QTest::newRow("below 64 bits saturates")
        << R"({"v":-1e300})" << std::numeric_limits<qint64>::min() << false;
    // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. A plain cast
    // would turn it into -1 instead of the maximum.
    QTest::newRow("large unsigned saturates")
        << R"({"v":18446744073709551615})" << std::numeric_limits<qint64>::max() << false;
    QTest::newRow("int64 max") << R"({"v":9223372036854775807})" << std::numeric_limits<qint64>::max()
                               << false;
}

void TestImWireRules::integerRules()
{
    QFETCH(QString, json);
    QFETCH(qint64, req);
    QFETCH(bool, optIsNull);
    const Json object = Json::parse(json.toStdString());

    QCOMPARE(reqInt(object, "v"), req);
    const auto opt = optInt(object, "v");
    QCOMPARE(!opt.has_value(), optIsNull);
    if (opt)
        QCOMPARE(*opt, req);
}

void TestImWireRules::integerRulesRejectNonNumbers_data()
{
    QTest::addColumn<QString>("json");
    // Text is not parsed as a number, even when it would read as 3.
    QTest::newRow("numeric text") << R"({"v":"3"})";
    QTest::newRow("bool") << R"({"v":true})";
    QTest::newRow("array") << R"({"v":[1]})";
    QTest::newRow("object") << R"({"v":{"n":1}})";
}

void TestImWireRules::integerRulesRejectNonNumbers()
{
    QFETCH(QString, json);
    const Json object = Json::parse(json.toStdString());
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, reqInt(object, "v"));
    // `optInt` is optional only about presence: a wrong type raises here too and does not become
    // null.
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, optInt(object, "v"));
}

void TestImWireRules::trueOnly_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << R"({"v":true})" << true;
    QTest::newRow("false") << R"({"v":false})" << false;
    // There is no coercion: the text "true" and the number 1 both read as false, and neither
    // raises.
    QTest::newRow("text true") << R"({"v":"true"})" << false;
    QTest::newRow("one") << R"({"v":1})" << false;
    QTest::newRow("absent") << R"({})" << false;
    QTest::newRow("null") << R"({"v":null})" << false;
}

void TestImWireRules::trueOnly()
{
    QFETCH(QString, json);
    QFETCH(bool, expected);
    // The qualification is needed: inside this class a plain `trueOnly` would find the slot
    // itself, not the rule.
    QCOMPARE(vandrel::trueOnly(Json::parse(json.toStdString()), "v"), expected);
}

void TestImWireRules::objectListSkipsNonObjectsAndPropagatesErrors()
{
    // Of the six elements only the two objects are decoded, in their order. The first id, 2.7, is
    // cut to 2 and the missing one becomes 0.
    const Json mixed = parse(R"({"items":[5,{"id":2.7,"name":"a"},"x",null,[],{"name":"b"}]})");
    const QList<Item> items = objectList<Item>(mixed, "items", decodeItem);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).id, 2);
    QCOMPARE(items.at(0).name, QStringLiteral("a"));
    QCOMPARE(items.at(1).id, 0);
    QCOMPARE(items.at(1).name, QStringLiteral("b"));

    // A key that holds something other than an array gives an empty list, not an error. A lone
    // object is not taken as a list of one.
    QVERIFY(objectList<Item>(parse(R"({"items":{"id":1}})"), "items", decodeItem).isEmpty());
    QVERIFY(objectList<Item>(parse(R"({"items":"[]"})"), "items", decodeItem).isEmpty());
    QVERIFY(objectList<Item>(parse(R"({})"), "items", decodeItem).isEmpty());

    // One broken element fails the whole list: no partial result.
    const Json broken = parse(R"({"items":[{"id":1},{"id":"2"}]})");
    // The first element decodes, but the text id of the second makes `reqInt` throw, and the
    // exception passes through `objectList`.
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, objectList<Item>(broken, "items", decodeItem));
}

void TestImWireRules::nonObjectRecordReadsEveryKeyAsAbsent()
{
    // Strict rules judge the type of the field, not of the record. Where there can be no key "v"
    // they see it as absent, so `strictString` does not raise, even for the bare text "v".
    for (const char* text : {"[1,2]", "\"v\"", "null", "3"}) {
        const Json value = parse(text);
        QCOMPARE(stringOrEmpty(value, "v"), QString());
        QVERIFY(!strictString(value, "v").has_value());
        QCOMPARE(reqInt(value, "v"), 0);
        QVERIFY(!optInt(value, "v").has_value());
    }
}

void TestImWireRules::trimming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");

    // These are Unicode's white space characters plus U+FEFF, which is not one of them.
    // QString::trimmed() would leave U+FEFF in place, so it cannot stand in for `imTrimmed`.
    const QString allSpaces = QString::fromUtf16(
        u"\u0009\u000A\u000B\u000C\u000D\u0020\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
        u"\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF");
    QTest::newRow("every space of the set") << allSpaces + "a b" + allSpaces << "a b";
    // U+200B is not white space in Unicode despite its name, so a text made of it is not blank
    // either.
    QTest::newRow("zero width space is kept")
        << QString::fromUtf16(u"\u200Bx\u200B") << QString::fromUtf16(u"\u200Bx\u200B");
    QTest::newRow("next line trimmed") << QString::fromUtf16(u"\u0085名\u0085") << QString::fromUtf16(u"名");
    QTest::newRow("byte order mark trimmed") << QString::fromUtf16(u"\uFEFFhello") << "hello";
    QTest::newRow("inner space kept") << " a\u3000b " << QString::fromUtf16(u"a\u3000b");
    QTest::newRow("only blanks") << QString::fromUtf16(u" \u3000\t") << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestImWireRules::trimming()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(imTrimmed(text), trimmed);
    // The two functions must agree on one character set: a text is blank exactly when trimming
    // leaves nothing of it.
    QCOMPARE(isImBlank(text), trimmed.isEmpty());
}

void TestImWireRules::codePoints()
{
    QCOMPARE(codePointCount(QString()), 0);
    QCOMPARE(codePointCount(QStringLiteral("abc")), 3);
    const QString emoji = QString::fromUtf8("a😀订");
    // QString counts UTF-16 units, and the emoji takes two of them as a surrogate pair. That makes
    // four units but three code points.
    QCOMPARE(emoji.size(), 4);
    QCOMPARE(codePointCount(emoji), 3);
    // An unpaired surrogate still counts once.
    QCOMPARE(codePointCount(QString(QChar(0xD800)) + "x"), 2);
}

void TestImWireRules::signatures_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("expected");
    // The JSON escape becomes an ideographic space, which is trimmed like the plain blanks in
    // front.
    QTest::newRow("text trimmed") << R"({"v":"  努力工作\u3000"})" << false << QString::fromUtf8("努力工作");
    QTest::newRow("blank text") << R"({"v":" \t\u3000 "})" << true << QString();
    QTest::newRow("empty") << R"({"v":""})" << true << QString();
    // A signature of the wrong type reads as null; it does not raise as `strictString` would.
    QTest::newRow("number") << R"({"v":5})" << true << QString();
    QTest::newRow("absent") << R"({})" << true << QString();
}

void TestImWireRules::signatures()
{
    QFETCH(QString, json);
    QFETCH(bool, isNull);
    QFETCH(QString, expected);
    const Json object = Json::parse(json.toStdString());
    const auto signature = optSignature(imField(object, "v"));
    QCOMPARE(!signature.has_value(), isNull);
    if (signature)
        QCOMPARE(*signature, expected);
    // The key is looked up only after `contains`, because indexing a const object with a missing
    // key is not allowed. For texts, both ways to a signature must give the same answer, null for
    // blank ones included.
    if (object.contains("v") && object["v"].is_string())
        QCOMPARE(normalizeImSignature(stringOrEmpty(object, "v")), signature);
}

void TestImWireRules::epochSeconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds");

    // Unreadable text gives 0, the same number as the epoch itself, so a caller cannot tell the
    // two apart by the result.
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("not a date") << "yesterday" << qint64(0);
    // February 2024 has 29 days. The date is refused, not rolled over to 1 March.
    QTest::newRow("impossible day") << "2024-02-30T10:00:00Z" << qint64(0);
    QTest::newRow("hour 25") << "2024-02-01T25:00:00Z" << qint64(0);
    QTest::newRow("trailing junk") << "2024-02-01T10:00:00Zabc" << qint64(0);
    // 1 March 2024 is day 19783 after the epoch: 19783 * 86400 + 30615 seconds for 08:30:15 =
    // 1709281815. The rows with this number are other spellings of the same instant.
    QTest::newRow("Z") << "2024-03-01T08:30:15Z" << qint64(1709281815);
    // After 1970, flooring and cutting toward zero agree. The last row tells them apart: half a
    // second before -1 is -1.5, which gives -1 and not -2.
    QTest::newRow("fraction floored") << "2024-03-01T08:30:15.999999Z" << qint64(1709281815);
    QTest::newRow("lower z and space") << "2024-03-01 08:30:15z" << qint64(1709281815);
    // The offset is subtracted: 16:30:15 at +08:00 is 08:30:15 UTC. In the next row 03:30:15 at
    // -0500 moves five hours forward to the same time.
    QTest::newRow("positive offset") << "2024-03-01T16:30:15+08:00" << qint64(1709281815);
    QTest::newRow("compact offset") << "2024-03-01T03:30:15-0500" << qint64(1709281815);
    QTest::newRow("hour-only offset") << "2024-03-01T16:30:15+08" << qint64(1709281815);
    QTest::newRow("compact form") << "20240301T083015Z" << qint64(1709281815);
    // Missing seconds count as zero, hence 15 less than the rows above.
    QTest::newRow("minutes only") << "2024-03-01T08:30Z" << qint64(1709281800);
    QTest::newRow("epoch") << "1970-01-01T00:00:00Z" << qint64(0);
    // Before the epoch: the remainder is dropped toward zero.
    QTest::newRow("before epoch") << "1969-12-31T23:59:58.500Z" << qint64(-1);
}

void TestImWireRules::epochSeconds()
{
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    QCOMPARE(epochSecondsOf(text), seconds);
}

void TestImWireRules::epochSecondsIgnoreLocalZoneForExplicitOffsets()
{
    const QByteArray saved = qgetenv("TZ");
    // On this date the two zones lie 13 hours apart, so a result that leaned on local time would
    // differ between the two readings.
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library read TZ again; setting the variable alone need not change the zone in
    // use.
    tzset();
    const qint64 shanghai = epochSecondsOf(QStringLiteral("2024-03-01T08:30:15Z"));
    qputenv("TZ", "America/New_York");
    tzset();
    const qint64 newYork = epochSecondsOf(QStringLiteral("2024-03-01T08:30:15Z"));
    // TZ is put back before the comparisons, since a failing QCOMPARE leaves the slot at once and
    // would hand the changed zone to the slots after it. A null value stands for an unset
    // variable, so it is unset again and not set to an empty one.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
    QCOMPARE(shanghai, qint64(1709281815));
    QCOMPARE(newYork, qint64(1709281815));
}

void TestImWireRules::localTimeWithoutZone()
{
    // Text without an offset means local time, so the expected number depends on the machine and
    // is worked out here instead of being written down.
    const QDateTime local(QDate(2024, 3, 1), QTime(8, 30, 15), Qt::LocalTime);
    QCOMPARE(epochSecondsOf(QStringLiteral("2024-03-01T08:30:15")), local.toSecsSinceEpoch());
    // A date alone means local midnight at its start.
    QCOMPARE(epochSecondsOf(QStringLiteral("2024-03-01")),
             QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch());
}

void TestImWireRules::principalAndRoleKinds_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<int>("kind");
    QTest::newRow("agent") << "agent:sales-bot" << int(PrincipalKind::agent);
    QTest::newRow("service") << "svc:notifier" << int(PrincipalKind::service);
    // The prefix must match in case and include the colon. Whatever matches neither "agent:" nor
    // "svc:", the empty text included, counts as staff.
    QTest::newRow("capitalised Agent") << "Agent:x" << int(PrincipalKind::staff);
    QTest::newRow("agent without colon") << "agentx" << int(PrincipalKind::staff);
    QTest::newRow("staff") << "u:1024" << int(PrincipalKind::staff);
    QTest::newRow("empty") << "" << int(PrincipalKind::staff);
}

void TestImWireRules::principalAndRoleKinds()
{
    QFETCH(QString, principal);
    QFETCH(int, kind);
    QCOMPARE(int(principalKindOf(principal)), kind);

    QCOMPARE(roleKindOf(QStringLiteral("requester")), RoleKind::requester);
    QCOMPARE(roleKindOf(QStringLiteral("team")), RoleKind::team);
    QCOMPARE(roleKindOf(QStringLiteral("agent")), RoleKind::agent);
    // Roles are matched exactly as well, but an unmatched one becomes `unknown`, whereas an
    // unmatched principal falls back to staff.
    QCOMPARE(roleKindOf(QStringLiteral("Team")), RoleKind::unknown);
    QCOMPARE(roleKindOf(QString()), RoleKind::unknown);
}

QTEST_GUILESS_MAIN(TestImWireRules)
#include "tst_wire_rules.moc"
