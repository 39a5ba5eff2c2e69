// Length limits counted in characters (code points) as the fields' counters count them: what an
// edit inserts is cut to the room left, a text set whole keeps its start, and no cut halves a
// surrogate pair.
#include "ui/style/text_limit.h"

#include <QtTest>

using namespace vandrel;

namespace {

// One code point but two UTF-16 units, so QString::size() gives 2 where a character counter gives
// 1.
const QString kLimitShirt = QStringLiteral("\U0001F455");

} // namespace

class TestTextLimit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codePoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("Chinese") << QStringLiteral("面料") << 2;
        QTest::newRow("emoji count once") << kLimitShirt.repeated(3) << 3;
        // Half a pair with no partner is still one character, so with the "a" the count is 2.
        QTest::newRow("a lone surrogate counts once") << QString(QChar(0xD83D)) + QStringLiteral("a") << 2;
    }
    void codePoints()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(TextLimit::codePoints(text), count);
    }

    // `cursor` is -1 where `next` fits and is kept as it is. After a cut it is the position just
    // behind what was kept of the insertion, in UTF-16 units: three shirts give 6, not 3. Column
    // names and types must match the QFETCH lines in fit().
    void fit_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::newRow("within the limit")
            << QStringLiteral("ab") << QStringLiteral("abc") << 3 << QStringLiteral("abc") << -1;
        QTest::newRow("emoji up to the limit")
            << kLimitShirt.repeated(2) << kLimitShirt.repeated(3) << 3 << kLimitShirt.repeated(3) << -1;
        QTest::newRow("one emoji past it")
            << kLimitShirt.repeated(3) << kLimitShirt.repeated(4) << 3 << kLimitShirt.repeated(3) << 6;
        // From "az" the edit inserts a shirt, "x" and "y". With "a" and "z" kept, a limit of 4
        // leaves room for two characters, so "y" goes and "z" stays. The cursor lands behind "x":
        // 1 + 2 + 1 = 4.
        QTest::newRow("a paste cut to the room left, in the middle")
            << QStringLiteral("a") + QStringLiteral("z")
            << QStringLiteral("a") + kLimitShirt + QStringLiteral("xyz") << 4
            << QStringLiteral("a") + kLimitShirt + QStringLiteral("xz") << 4;
        QTest::newRow("set whole: its start")
            << QString() << kLimitShirt.repeated(5) << 3 << kLimitShirt.repeated(3) << 6;
        // The limit is already used up, so the "x" typed at position 2 is dropped and the cursor
        // returns there.
        QTest::newRow("no room left: the edit is undone")
            << QStringLiteral("abc") << QStringLiteral("abxc") << 3 << QStringLiteral("abc") << 2;
    }
    void fit()
    {
        QFETCH(QString, previous);
        QFETCH(QString, next);
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        const QVariantMap fitted = TextLimit::fit(previous, next, limit);
        QCOMPARE(fitted.value(QStringLiteral("text")).toString(), text);
        // A missing key would read as 0, which no row expects, so leaving out the cursor fails as
        // well.
        QCOMPARE(fitted.value(QStringLiteral("cursor")).toInt(), cursor);
        QVERIFY(TextLimit::codePoints(fitted.value(QStringLiteral("text")).toString()) <= limit);
    }
};

QTEST_MAIN(TestTextLimit)
#include "tst_text_limit.moc"
