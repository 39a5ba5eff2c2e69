// The rule the profile card applies before it saves a personal signature.

#include "state/messaging/personal_signature_rule.h"

#include <QTest>

using namespace vandrel;

// Each row gives the raw text and the three results expected together: the normalized text, its
// length and the error. A refused text still has the first two, so acceptance is read from `error`
// alone.
class TestPersonalSignatureRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
};

void TestPersonalSignatureRule::rule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("normalized");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<std::optional<QString>>("error");
    const std::optional<QString> control = PersonalSignatureValidation::kControlCharacterMessage;
    const std::optional<QString> tooLong = PersonalSignatureValidation::kTooLongMessage;
    // Sixty characters is the longest text accepted; the rows below add one more to cross the
    // limit.
    const QString sixty = QString(60, QChar(u'衣'));

    QTest::newRow("plain") << "专注女装批发" << std::optional<QString>("专注女装批发") << qint64(6)
                           << std::optional<QString>();
    QTest::newRow("trimmed") << "  专注女装  " << std::optional<QString>("专注女装") << qint64(4)
                             << std::optional<QString>();
    // Nothing is left after trimming, so the normalized text is absent rather than an empty
    // string, and that is no error.
    QTest::newRow("blank") << "   " << std::optional<QString>() << qint64(0) << std::optional<QString>();
    QTest::newRow("empty") << "" << std::optional<QString>() << qint64(0) << std::optional<QString>();
    QTest::newRow("sixty Chinese") << sixty << std::optional<QString>(sixty) << qint64(60)
                                   << std::optional<QString>();
    // The text is not cut to fit: all 61 characters come back beside the error.
    QTest::newRow("sixty-one Chinese")
        << sixty + QChar(u'衣') << std::optional<QString>(sixty + QChar(u'衣')) << qint64(61) << tooLong;
    // The raw text has 63 characters, but the limit applies to the 60 left after trimming.
    QTest::newRow("sixty with blanks around")
        << "  " + sixty + " " << std::optional<QString>(sixty) << qint64(60) << std::optional<QString>();
    // Characters beyond the basic plane count once.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // Each emoji takes two UTF-16 units, so QString::size() would say 120 where the rule counts
    // 60.
    QTest::newRow("sixty emoji") << emoji.repeated(60) << std::optional<QString>(emoji.repeated(60))
                                 << qint64(60) << std::optional<QString>();
    // Trimming removes the newline, leaving four harmless characters, so the error can come only
    // from looking at the raw text.
    QTest::newRow("trailing newline, refused before trimming")
        << "专注女装\n"
        << std::optional<QString>("专注女装") << qint64(4) << control;
    QTest::newRow("tab") << "a\tb" << std::optional<QString>("a\tb") << qint64(3) << control;
    QTest::newRow("delete") << QStringLiteral("a") + QChar(0x7F)
                            << std::optional<QString>(QStringLiteral("a") + QChar(0x7F)) << qint64(2)
                            << control;
    // 0x85 lies in the second control block, 0x80 to 0x9F, which a check for codes below 0x20
    // would miss.
    QTest::newRow("C1 control") << QStringLiteral("a") + QChar(0x85) + "b"
                                << std::optional<QString>(QStringLiteral("a") + QChar(0x85) + "b")
                                << qint64(3) << control;
    // Unicode classes U+2028 as a separator, not a control character, so it needs its own check.
    QTest::newRow("line separator") << QStringLiteral("a") + QChar(0x2028) + "b"
                                    << std::optional<QString>(QStringLiteral("a") + QChar(0x2028) + "b")
                                    << qint64(3) << control;
    // This text breaks both rules, with 120 characters and a newline, but a single error is
    // reported.
    QTest::newRow("control beats length") << sixty + sixty + "\n"
                                          << std::optional<QString>(sixty + sixty) << qint64(120) << control;
    // 0xA0 comes right after the control block that ends at 0x9F, so this row guards that upper
    // edge.
    QTest::newRow("no-break space is allowed")
        << QStringLiteral("a") + QChar(0xA0) + "b"
        << std::optional<QString>(QStringLiteral("a") + QChar(0xA0) + "b") << qint64(3)
        << std::optional<QString>();
}

void TestPersonalSignatureRule::rule()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, normalized);
    QFETCH(qint64, length);
    QFETCH(std::optional<QString>, error);
    const PersonalSignatureValidation validation = validatePersonalSignature(text);
    QCOMPARE(validation.normalized, normalized);
    // The cast gives both sides the column's type, as QCOMPARE expects.
    QCOMPARE(qint64(validation.length), length);
    QCOMPARE(validation.error, error);
}

QTEST_MAIN(TestPersonalSignatureRule)
#include "tst_personal_signature_rule.moc"
