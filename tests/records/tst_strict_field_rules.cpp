/*
 * Checks the strict rules that read JSON fields: exact integers, string-or-null shape, allowed key
 * sets, and required or nullable strings. Tables hold JSON texts with the expected answer, and the
 * slots parse each row and put it through the rule. Rules that report a bad field through a
 * callback are handed `refuse`, which throws; `outcomeOf` catches that and turns value, nothing
 * and refusal into one text, so that a single column can hold any of the three.
 */
#include "records/wire_rules.h"

#include <QTest>

#include <stdexcept>

using namespace vandrel;

namespace {

// What a strict decoder's failure looks like to the shared rules: the rule calls it, it throws.
struct FieldRefused : std::runtime_error {
    FieldRefused()
        : std::runtime_error("refused")
    {
    }
};

// Leaves by throwing, so control never comes back to the rule that called it and no made-up value
// can reach the test.
void refuse() { throw FieldRefused(); }

// The rule's answer as text: the value, "<none>", or "<refused>" when `fail` was called.
template <typename Rule> QString outcomeOf(Rule rule)
{
    try {
        const std::optional<QString> value = rule();
        return value ? *value : QStringLiteral("<none>");
    } catch (const FieldRefused&) {
        return QStringLiteral("<refused>");
    }
}

} // namespace

class TestStrictFieldRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds a table by name: `exactInteger_data` runs first and `exactInteger` then runs
    // once for each row. Rename both together.
    void exactInteger_data();
    void exactInteger();
    void stringOrNullShape_data();
    void stringOrNullShape();
    void onlyKnownKeys_data();
    void onlyKnownKeys();
    void requiredAndNullableStrings_data();
    void requiredAndNullableStrings();
};

void TestStrictFieldRules::exactInteger_data()
{
    QTest::addColumn<QString>("json"); // the value under "v"; empty: absent
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("positive") << "12" << true << qint64(12);
    QTest::newRow("negative") << "-3" << true << qint64(-3);
    // This is 2^63 - 1, the top of qint64. The next row is one higher and must give no value, not
    // a clamped one.
    QTest::newRow("largest") << "9223372036854775807" << true << qint64(9223372036854775807LL);
    QTest::newRow("past 64 bits") << "9223372036854775808" << false << qint64(0);
    // The value is whole, yet the rule goes by how the number is written: a fraction or an
    // exponent makes it a real, and a real is refused.
    QTest::newRow("real with zero fraction") << "12.0" << false << qint64(0);
    QTest::newRow("exponent") << "1e2" << false << qint64(0);
    QTest::newRow("numeric text") << "\"12\"" << false << qint64(0);
    QTest::newRow("boolean") << "true" << false << qint64(0);
    QTest::newRow("null") << "null" << false << qint64(0);
    QTest::newRow("absent") << "" << false << qint64(0);
}

void TestStrictFieldRules::exactInteger()
{
    QFETCH(QString, json);
    QFETCH(bool, present);
    QFETCH(qint64, expected);
    // A row of 12 becomes {"v":12}. An empty text would give {"v":}, which does not parse, so the
    // absent case starts from an empty object.
    const Json object = json.isEmpty() ? Json::object() : Json::parse("{\"v\":" + json.toStdString() + "}");
    const std::optional<qint64> value = exactIntegerValue(imField(object, "v"));
    // QCOMPARE leaves the slot on a mismatch, so the dereference below is not reached with an
    // empty optional.
    QCOMPARE(value.has_value(), present);
    if (present)
        QCOMPARE(*value, expected);
}

void TestStrictFieldRules::stringOrNullShape_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("string") << R"({"v":"a"})" << true;
    QTest::newRow("empty string") << R"({"v":""})" << true;
    QTest::newRow("null") << R"({"v":null})" << true;
    // A missing key passes just as an explicit null does.
    QTest::newRow("absent") << R"({})" << true;
    QTest::newRow("number") << R"({"v":1})" << false;
    QTest::newRow("boolean") << R"({"v":false})" << false;
    QTest::newRow("object") << R"({"v":{}})" << false;
    QTest::newRow("array") << R"({"v":["a"]})" << false;
}

void TestStrictFieldRules::stringOrNullShape()
{
    QFETCH(QString, json);
    QFETCH(bool, expected);
    QCOMPARE(isStringOrNull(Json::parse(json.toStdString()), "v"), expected);
}

void TestStrictFieldRules::onlyKnownKeys_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("all known") << R"({"a":1,"b":null})" << true;
    QTest::newRow("some known") << R"({"b":1})" << true;
    QTest::newRow("empty object") << R"({})" << true;
    QTest::newRow("one unknown") << R"({"a":1,"c":2})" << false;
    QTest::newRow("case differs") << R"({"A":1})" << false;
    QTest::newRow("empty key") << R"({"":1})" << false;
    // An array has no keys, so none can be unknown. A caller that needs an object has to check
    // that separately.
    QTest::newRow("not an object") << R"([1,2])" << true;
}

void TestStrictFieldRules::onlyKnownKeys()
{
    QFETCH(QString, json);
    QFETCH(bool, expected);
    QCOMPARE(hasOnlyKeys(Json::parse(json.toStdString()), {"a", "b"}), expected);
}

void TestStrictFieldRules::requiredAndNullableStrings_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("required");
    QTest::addColumn<QString>("nullable");
    QTest::newRow("string") << R"({"v":"王"})"
                            << "王"
                            << "王";
    QTest::newRow("empty string") << R"({"v":""})"
                                  << ""
                                  << "";
    QTest::newRow("null") << R"({"v":null})"
                          << "<refused>"
                          << "<none>";
    QTest::newRow("absent") << R"({})"
                            << "<refused>"
                            << "<none>";
    QTest::newRow("number") << R"({"v":1})"
                            << "<refused>"
                            << "<refused>";
    QTest::newRow("boolean") << R"({"v":true})"
                             << "<refused>"
                             << "<refused>";
    // A bare text has no field "v" even though it reads "v", so it counts as absent: refused when
    // required, nothing when nullable.
    QTest::newRow("not an object") << R"("v")"
                                   << "<refused>"
                                   << "<none>";
}

void TestStrictFieldRules::requiredAndNullableStrings()
{
    QFETCH(QString, json);
    QFETCH(QString, required);
    QFETCH(QString, nullable);
    const Json object = Json::parse(json.toStdString());
    // The result is wrapped in an optional so that both rules can go through `outcomeOf`.
    QCOMPARE(outcomeOf([&] { return std::optional<QString>(requiredString(object, "v", refuse)); }),
             required);
    QCOMPARE(outcomeOf([&] { return nullableString(object, "v", refuse); }), nullable);
}

QTEST_GUILESS_MAIN(TestStrictFieldRules)
#include "tst_strict_field_rules.moc"
