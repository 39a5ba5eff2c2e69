// The cleaning of a notification's payload: what of it reaches the library, in which form.

#include "host/push/push_intent.h"

#include "host_test_metatypes.h"

#include <QtTest>

#include <limits>

using namespace vandrel;
using channels::ChannelMap;
using channels::ChannelValue;

namespace {

// Feeds push payloads, good and bad, to the push_intent functions and compares what comes back. Qt
// Test pairs a slot ending in _data with the slot of the same name and runs the latter once per
// row of the table. Two tests cover the cleaning of single values, the others safeIntent, which
// puts such values together into a map or gives none. pushPayload builds the payload for the
// refusal and sequence tests: the room and event type stay fixed and valid, so the outcome hangs
// on the argument that a row varies.
ChannelValue pushPayload(ChannelValue messageId, ChannelValue roomSeq, ChannelValue eventId = "evt-1")
{
    return ChannelValue(ChannelMap{{"event_id", eventId},
                                   {"room_id", "room-7"},
                                   {"message_id", messageId},
                                   {"room_seq", roomSeq},
                                   {"event_type", "message.created"}});
}

} // namespace

class TestPushIntent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void positiveInteger_data()
    {
        // QFETCH looks a column up by the name of its variable and checks the type, so a rename
        // here needs the same rename in positiveInteger().
        QTest::addColumn<ChannelValue>("value");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("integer") << ChannelValue(42) << "42";
        QTest::newRow("whole double") << ChannelValue(12.0) << "12";
        QTest::newRow("text") << ChannelValue("42") << "42";
        QTest::newRow("text with plus and spaces") << ChannelValue(" +12 \n") << "12";
        QTest::newRow("leading zeros dropped") << ChannelValue("007") << "7";
        // 2^63 - 1, the end of the signed 64-bit range. The row "past 64 bits" is one more and
        // must give none rather than wrap round to a negative number.
        QTest::newRow("largest 64-bit") << ChannelValue("9223372036854775807") << "9223372036854775807";
        QTest::newRow("zero") << ChannelValue(0) << "";
        QTest::newRow("negative") << ChannelValue(-3) << "";
        QTest::newRow("negative text") << ChannelValue("-3") << "";
        QTest::newRow("fraction text") << ChannelValue("4.5") << "";
        QTest::newRow("fraction number") << ChannelValue(12.5) << "";
        QTest::newRow("letters after digits") << ChannelValue("12ab") << "";
        QTest::newRow("past 64 bits") << ChannelValue("9223372036854775808") << "";
        QTest::newRow("far past 64 bits") << ChannelValue("99999999999999999999999") << "";
        QTest::newRow("double past 64 bits") << ChannelValue(1e20) << "";
        // NaN and infinity have no integer value, and casting them to an integer type is undefined
        // in C++, so they have to be turned away before a conversion.
        QTest::newRow("not a number") << ChannelValue(std::numeric_limits<double>::quiet_NaN()) << "";
        QTest::newRow("infinity") << ChannelValue(std::numeric_limits<double>::infinity()) << "";
        QTest::newRow("sign alone") << ChannelValue("+") << "";
        QTest::newRow("blank") << ChannelValue("  ") << "";
        QTest::newRow("inner space") << ChannelValue("1 2") << "";
        // These are decimal digits to Unicode, so a test such as QChar::isDigit would let them
        // through; ASCII digits are what counts.
        QTest::newRow("full-width digits") << ChannelValue(QStringLiteral("１２")) << "";
        QTest::newRow("boolean") << ChannelValue(true) << "";
        QTest::newRow("null") << ChannelValue() << "";
    }

    void positiveInteger()
    {
        QFETCH(ChannelValue, value);
        QFETCH(QString, expected);
        // No result becomes an empty string here, which lets the table state a refusal as "".
        QCOMPARE(push_intent::positiveIntegerString(value).value_or(QString()), expected);
    }

    void nonEmptyString_data()
    {
        QTest::addColumn<ChannelValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed") << ChannelValue("  evt-1\t\n") << "evt-1";
        QTest::newRow("white space only") << ChannelValue(" \n ") << "";
        // Unlike positiveIntegerString, which takes numbers and text alike, this function does not
        // turn a number into text.
        QTest::newRow("number") << ChannelValue(42) << "";
        QTest::newRow("null") << ChannelValue() << "";
    }

    void nonEmptyString()
    {
        QFETCH(ChannelValue, value);
        QFETCH(QString, expected);
        QCOMPARE(push_intent::nonEmptyString(value).value_or(QString()), expected);
    }

    void safeIntentKeepsTheFiveKeysAsText()
    {
        ChannelMap payload{{"event_id", "  evt-1 "}, {"room_id", "room-7"},
                           {"message_id", "42"},     {"room_seq", 7},
                           {"event_type", "msg"},    {"aps", ChannelMap{{"alert", "x"}}},
                           {"sender", "staff:1002"}};
        const std::optional<ChannelMap> intent = push_intent::safeIntent(ChannelValue(payload));
        QVERIFY(intent.has_value());
        const ChannelMap expected{{"event_id", "evt-1"},
                                  {"room_id", "room-7"},
                                  {"message_id", "42"},
                                  {"room_seq", "7"},
                                  {"event_type", "msg"}};
        // The maps are compared whole, so a leftover "aps" or "sender" fails the test, and so does
        // a room_seq left as the number 7.
        QCOMPARE(ChannelValue(*intent), ChannelValue(expected));
    }

    void safeIntentRefuses_data()
    {
        QTest::addColumn<ChannelValue>("payload");
        QTest::newRow("message id 0") << pushPayload(0, 7);
        QTest::newRow("message id -3") << pushPayload(-3, 7);
        QTest::newRow("message id 4.5 as text") << pushPayload("4.5", 7);
        QTest::newRow("message id with letters") << pushPayload("42x", 7);
        QTest::newRow("message id 12.5") << pushPayload(12.5, 7);
        // 2^64, which would come out as 0 in arithmetic that wraps at 64 bits.
        QTest::newRow("message id past 64 bits") << pushPayload("18446744073709551616", 7);
        // The key is present and holds a null value; pushPayload does not leave it out.
        QTest::newRow("room seq missing") << pushPayload(42, ChannelValue());
        QTest::newRow("event id as number") << pushPayload(42, 7, 5);
        QTest::newRow("event id blank") << pushPayload(42, 7, "   ");
        QTest::newRow("not a map") << ChannelValue("evt-1");
    }

    void safeIntentRefuses()
    {
        QFETCH(ChannelValue, payload);
        QVERIFY(!push_intent::safeIntent(payload).has_value());
    }

    void roomSeqForms_data()
    {
        QTest::addColumn<ChannelValue>("roomSeq");
        QTest::newRow("number 12") << ChannelValue(12);
        QTest::newRow("text +12 with spaces") << ChannelValue("  +12 ");
    }

    void roomSeqForms()
    {
        QFETCH(ChannelValue, roomSeq);
        const std::optional<ChannelMap> intent = push_intent::safeIntent(pushPayload(42, roomSeq));
        QVERIFY(intent.has_value());
        QCOMPARE(intent->value(QStringLiteral("room_seq")), ChannelValue("12"));
    }
};

QTEST_MAIN(TestPushIntent)
#include "tst_push_intent.moc"
