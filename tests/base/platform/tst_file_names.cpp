// Names made from outside text: those that fit stay as they are, longer ones are shortened to a
// prefix of whole characters and a hash, the same way every time, with room for the suffix the
// caller adds.
#include "base/platform/file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;

namespace {

// `count` copies of `unit`, so a row states the name's length in bytes plainly.
QString repeatedName(const QString& unit, int count) { return unit.repeated(count); }

} // namespace

class TestFileNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesAreBoundedWithTheirSuffix_data();
    void namesAreBoundedWithTheirSuffix();
    void shortenedNamesStayDistinctAndStable();
    void boundedNamesCanBeCreated_data();
    void boundedNamesCanBeCreated();
};

void TestFileNames::namesAreBoundedWithTheirSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("kept");

    const QString a = QStringLiteral("a");
    const QString han = QStringLiteral("文");           // three bytes of UTF-8
    const QString emoji = QStringLiteral("\U0001F600"); // four bytes, two UTF-16 units
    QTest::newRow("250 ASCII bytes") << repeatedName(a, 250) << QString() << true;
    QTest::newRow("255 ASCII bytes") << repeatedName(a, 255) << QString() << true;
    QTest::newRow("256 ASCII bytes") << repeatedName(a, 256) << QString() << false;
    QTest::newRow("260 ASCII bytes") << repeatedName(a, 260) << QString() << false;
    QTest::newRow("250 bytes and .json") << repeatedName(a, 250) << QStringLiteral(".json") << true;
    QTest::newRow("251 bytes and .json") << repeatedName(a, 251) << QStringLiteral(".json") << false;
    QTest::newRow("250 bytes and .part") << repeatedName(a, 250) << QStringLiteral(".part") << true;
    QTest::newRow("251 bytes and .part") << repeatedName(a, 251) << QStringLiteral(".part") << false;
    QTest::newRow("255 bytes and .part") << repeatedName(a, 255) << QStringLiteral(".part") << false;
    QTest::newRow("252 bytes of Han") << repeatedName(han, 84) << QString() << true;
    QTest::newRow("255 bytes of Han") << repeatedName(han, 85) << QString() << true;
    QTest::newRow("258 bytes of Han") << repeatedName(han, 86) << QString() << false;
    QTest::newRow("252 bytes of Han and .part") << repeatedName(han, 84) << QStringLiteral(".part") << false;
    QTest::newRow("252 bytes of emoji") << repeatedName(emoji, 63) << QString() << true;
    QTest::newRow("256 bytes of emoji") << repeatedName(emoji, 64) << QString() << false;
    QTest::newRow("mixed, 257 bytes")
        << (repeatedName(han, 80) + repeatedName(emoji, 4) + a + a) << QString() << false;
}

void TestFileNames::namesAreBoundedWithTheirSuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QFETCH(bool, kept);

    const QString bounded = boundedFileNameWithSuffix(name, suffix);
    QVERIFY(bounded.toUtf8().size() <= kMaxFileNameBytes);
    QVERIFY(bounded.endsWith(suffix));
    QCOMPARE(boundedFileName(name, suffix.toUtf8().size()) + suffix, bounded);
    if (kept) {
        QCOMPARE(bounded, name + suffix);
        return;
    }
    const QString stem = bounded.chopped(suffix.size());
    // A prefix of whole characters (no half surrogate pair, no replacement character), then the
    // hash tag, using up the room there is to within one character.
    const qsizetype tag = stem.lastIndexOf(u'~');
    QVERIFY(tag > 0);
    QCOMPARE(stem.size() - tag, 17);
    QVERIFY(name.startsWith(stem.left(tag)));
    QVERIFY(!stem.left(tag).back().isHighSurrogate());
    QVERIFY(bounded.toUtf8().size() > kMaxFileNameBytes - 4);
    QCOMPARE(QString::fromUtf8(bounded.toUtf8()), bounded);
}

void TestFileNames::shortenedNamesStayDistinctAndStable()
{
    const QString common = QStringLiteral("x").repeated(300);
    const QString first = boundedFileName(common + QStringLiteral("-one"));
    const QString second = boundedFileName(common + QStringLiteral("-two"));
    QVERIFY(first != second);
    QCOMPARE(boundedFileName(common + QStringLiteral("-one")), first);
    // 16 hex digits of the SHA-256 of the whole name's UTF-8, computed outside the program.
    QCOMPARE(boundedFileName(QStringLiteral("a").repeated(256)),
             QStringLiteral("a").repeated(238) + QStringLiteral("~02d7160d77e18c64"));
}

void TestFileNames::boundedNamesCanBeCreated_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ASCII") << QStringLiteral("d").repeated(400);
    QTest::newRow("Han") << QStringLiteral("报").repeated(120);
    QTest::newRow("emoji") << QStringLiteral("\U0001F4C4").repeated(90);
}

void TestFileNames::boundedNamesCanBeCreated()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QFile file(dir.filePath(boundedFileNameWithSuffix(name, QStringLiteral(".part"))));
    QVERIFY(!QFile(dir.filePath(name + QStringLiteral(".part"))).open(QIODevice::WriteOnly));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_file_names.moc"
