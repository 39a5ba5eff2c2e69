/*
 * Runs a table of small lambdas, each of which applies one argument rule to one value, and
 * compares the text that outcomeOf() makes of the result. A thrown ArgumentError becomes "name:
 * message" and a normal return becomes "passed", so one column covers both acceptance and the
 * exact wording of a refusal. Size limits are tried at the edge and one step beyond it.
 * payloadOfBytes() builds bodies of an exact encoded size for this, and a separate test guards its
 * arithmetic.
 */
#include "base/errors.h"
#include "net/im/im_argument_checks.h"

#include <QTest>

#include <functional>

using namespace vandrel;

namespace {

using Check = std::function<void()>;

// The (name, message) of the ArgumentError a check throws, or "passed".
QString outcomeOf(const Check& check)
{
    // Exceptions of other types are not turned into text, so they cannot be mistaken for an
    // expected outcome.
    try {
        check();
    } catch (const ArgumentError& error) {
        return error.name() + QStringLiteral(": ") + error.message();
    }
    return QStringLiteral("passed");
}

// Needs at least 8 bytes, as a smaller number would wrap around in size_t. For 65536 the text
// holds 65528 characters, and the 8 bytes of framing complete the size.
Json payloadOfBytes(qsizetype bytes)
{
    // {"t":"xxx..."} is 8 bytes of framing around the text.
    return Json{{"t", std::string(size_t(bytes - 8), 'x')}};
}

} // namespace

Q_DECLARE_METATYPE(Check)

class TstImArgumentChecks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checks_data()
    {
        QTest::addColumn<Check>("check");
        QTest::addColumn<QString>("outcome");

        const QString passed = QStringLiteral("passed");
        // U+3000 counts as white space, so a text made of it and a plain space is blank.
        QTest::newRow("non-empty: ideographic space is blank") << Check([] {
            ImArgumentChecks::requireNonEmpty(QStringLiteral("\u3000 "), QStringLiteral("roomId"));
        }) << QStringLiteral("roomId: must not be empty");
        QTest::newRow("non-empty: padded is fine") << Check([] {
            ImArgumentChecks::requireNonEmpty(QStringLiteral(" r "), QStringLiteral("roomId"));
        }) << passed;
        // Stricter than the non-empty rule: " r " passes there, but a single trailing space is
        // refused here.
        QTest::newRow("wire id: padded")
            << Check([] { ImArgumentChecks::requireWireId(QStringLiteral("r1 "), QStringLiteral("roomId")); })
            << QStringLiteral("roomId: must be non-empty and unpadded");
        QTest::newRow("wire id: empty")
            << Check([] { ImArgumentChecks::requireWireId(QString(), QStringLiteral("terminalEventId")); })
            << QStringLiteral("terminalEventId: must be non-empty and unpadded");
        QTest::newRow("wire id: fine")
            << Check([] { ImArgumentChecks::requireWireId(QStringLiteral("r1"), QStringLiteral("roomId")); })
            << passed;
        QTest::newRow("positive: zero")
            << Check([] { ImArgumentChecks::requirePositive(0, QStringLiteral("expectedOwnerVersion")); })
            << QStringLiteral("expectedOwnerVersion: must be positive");
        QTest::newRow("request id: 128 ASCII")
            << Check([] { ImArgumentChecks::requireClientRequestId(QString(128, QLatin1Char('a'))); })
            << passed;
        QTest::newRow("request id: 129 ASCII")
            << Check([] { ImArgumentChecks::requireClientRequestId(QString(129, QLatin1Char('a'))); })
            << QStringLiteral("clientRequestId: must contain 1..128 UTF-8 bytes");
        // The limit counts encoded bytes: 43 characters of 3 bytes make 129, one too many, though
        // the string's length is only 43.
        QTest::newRow("request id: 43 three-byte characters")
            << Check([] { ImArgumentChecks::requireClientRequestId(QString(43, QChar(0x4E2D))); })
            << QStringLiteral("clientRequestId: must contain 1..128 UTF-8 bytes");
        QTest::newRow("request id: empty")
            << Check([] { ImArgumentChecks::requireClientRequestId(QString()); })
            << QStringLiteral("clientRequestId: must contain 1..128 UTF-8 bytes");
        QTest::newRow("payload: exactly 64 KiB")
            << Check([] { ImArgumentChecks::requireGovernancePayload(payloadOfBytes(65536)); }) << passed;
        QTest::newRow("payload: one byte more")
            << Check([] { ImArgumentChecks::requireGovernancePayload(payloadOfBytes(65537)); })
            << QStringLiteral("request: must not exceed 64 KiB");
        // The list repeats one id a hundred times, so duplicates are accepted. The second argument
        // is the minimum, which the message repeats: 2 gives "2..100".
        QTest::newRow("ids: 100") << Check([] { ImArgumentChecks::requireMsgIds(QList<qint64>(100, 1), 1); })
                                  << passed;
        QTest::newRow("ids: below the minimum")
            << Check([] { ImArgumentChecks::requireMsgIds(QList<qint64>(1, 1), 2); })
            << QStringLiteral("sourceMsgIds: must contain 2..100 ids");
    }

    void checks()
    {
        QFETCH(Check, check);
        QFETCH(QString, outcome);
        QCOMPARE(outcomeOf(check), outcome);
    }

    void payloadSizeCountsEncodedBytes() { QCOMPARE(payloadOfBytes(65536).dump().size(), size_t(65536)); }
};

QTEST_GUILESS_MAIN(TstImArgumentChecks)
#include "tst_im_argument_checks.moc"
