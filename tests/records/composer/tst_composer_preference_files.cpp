// The composer's preference files as bytes: what reads as a height or a recents list and what
// reads as none, and what is written for each.
#include "records/composer/composer_preference_files.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;

// The slots ending in _data supply the rows for the slot of the same name; the two that write
// files have no rows and run once.
class TestComposerPreferenceFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heightReads_data();
    void heightReads();
    void heightWritesAReal();
    void recentsRead_data();
    void recentsRead();
    void recentsWriteAndReadBack();
};

void TestComposerPreferenceFiles::heightReads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<double>>("height");
    // Every refused file reads as this same nullopt, whether it is broken JSON or a number out of
    // range, so a caller cannot tell the cases apart.
    const std::optional<double> none;
    // Both ends of the range belong to it: 96 and 2000 are read, while 95.5 and 2000.5 below are
    // not.
    QTest::newRow("96") << QByteArray(R"({"desktop_card_height":96})") << std::optional(96.0);
    QTest::newRow("2000") << QByteArray(R"({"desktop_card_height":2000.0})") << std::optional(2000.0);
    QTest::newRow("an integer reads as a real")
        << QByteArray(R"({"desktop_card_height":240})") << std::optional(240.0);
    QTest::newRow("a fraction") << QByteArray(R"({"desktop_card_height":187.25})") << std::optional(187.25);
    QTest::newRow("other members beside it")
        << QByteArray(R"({"v":2,"desktop_card_height":300})") << std::optional(300.0);
    QTest::newRow("95.5") << QByteArray(R"({"desktop_card_height":95.5})") << none;
    QTest::newRow("2000.5") << QByteArray(R"({"desktop_card_height":2000.5})") << none;
    // A number written as text is not converted, although 240 would be in range.
    QTest::newRow("a string") << QByteArray(R"({"desktop_card_height":"240"})") << none;
    QTest::newRow("null") << QByteArray(R"({"desktop_card_height":null})") << none;
    QTest::newRow("beyond a double") << QByteArray(R"({"desktop_card_height":1e999})") << none;
    // The object with the key is there but wrapped in an array, and only a top-level object is
    // searched.
    QTest::newRow("an array at the top") << QByteArray(R"([{"desktop_card_height":240}])") << none;
    QTest::newRow("the key missing") << QByteArray(R"({"height":240})") << none;
    QTest::newRow("half a file") << QByteArray(R"({"desktop_card_hei)") << none;
    QTest::newRow("empty") << QByteArray() << none;
    // Valid JSON with a height in range, so the size of more than 5000 bytes is the only reason it
    // reads as none.
    QTest::newRow("larger than any file of ours")
        << QByteArray(R"({"desktop_card_height":240,"pad":")" + QByteArray(5000, 'x') + R"("})") << none;
}

void TestComposerPreferenceFiles::heightReads()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<double>, height);
    QCOMPARE(decodeComposerHeightFile(file), height);
}

void TestComposerPreferenceFiles::heightWritesAReal()
{
    // A whole number is written with its ".0", so the file holds a real whatever the caller
    // passed.
    QCOMPARE(encodeComposerHeightFile(240), QByteArray(R"({"desktop_card_height":240.0})"));
    QCOMPARE(decodeComposerHeightFile(encodeComposerHeightFile(187.25)), std::optional(187.25));
    // Stored as given; only reading applies the range.
    QCOMPARE(encodeComposerHeightFile(50), QByteArray(R"({"desktop_card_height":50.0})"));
    // 50 was written as asked, but it lies below 96 and so reads back as none.
    QCOMPARE(decodeComposerHeightFile(encodeComposerHeightFile(50)), std::optional<double>());
}

void TestComposerPreferenceFiles::recentsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("recents");
    // The number and the empty text are dropped one by one; the good entries around them stay.
    QTest::newRow("strings that are not empty, in file order")
        << QByteArray(R"({"recents":["👍",1,"","😀"]})")
        << QStringList{QStringLiteral("👍"), QStringLiteral("😀")};
    // Ten entries with "1" at both ends come back unchanged, so shortening and removing repeats
    // are not the reader's work.
    QTest::newRow("neither cut nor de-duplicated")
        << QByteArray(R"({"recents":["1","2","3","4","5","6","7","8","9","1"]})")
        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                       QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                       QStringLiteral("9"), QStringLiteral("1")};
    QTest::newRow("an array at the top") << QByteArray(R"(["👍"])") << QStringList();
    QTest::newRow("recents as a string") << QByteArray(R"({"recents":"👍"})") << QStringList();
    QTest::newRow("no recents") << QByteArray(R"({})") << QStringList();
    QTest::newRow("not JSON") << QByteArray("👍") << QStringList();
    // The byte 0xff occurs in no valid UTF-8 text, and it spoils the whole file, not just its
    // entry.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"recents\":[\"\xff\"]}") << QStringList();
    QByteArray many = "{\"recents\":[";
    QStringList first;
    for (int i = 0; i < 100; ++i) {
        // The comma goes before each entry but the first, giving "0","1","2" and so on up to "99".
        many += (i ? ",\"" : "\"") + QByteArray::number(i) + '"';
        // The expected list stops at the reader's limit while the file goes on to 100 entries.
        if (i < kEmojiRecentsMaxRead)
            first << QString::number(i);
    }
    many += "]}";
    QTest::newRow("a long list reads its first 64") << many << first;
}

void TestComposerPreferenceFiles::recentsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, recents);
    QCOMPARE(decodeEmojiRecentsFile(file), recents);
}

void TestComposerPreferenceFiles::recentsWriteAndReadBack()
{
    // Each of these is one emoji of several code points: a heart with a variation selector, a
    // family held together by joiners, and a flag of two regional letters. They have to be written
    // whole and unescaped.
    const QStringList recents{QStringLiteral("❤️"), QStringLiteral("👨‍👩‍👧‍👦"),
                              QStringLiteral("🇨🇳")};
    const QByteArray file = encodeEmojiRecentsFile(recents);
    QCOMPARE(file, QByteArray(R"({"recents":["❤️","👨‍👩‍👧‍👦","🇨🇳"]})"));
    QCOMPARE(decodeEmojiRecentsFile(file), recents);
    // An empty list still gives an object with the key, not an empty file.
    QCOMPARE(encodeEmojiRecentsFile({}), QByteArray(R"({"recents":[]})"));
}

QTEST_MAIN(TestComposerPreferenceFiles)
#include "tst_composer_preference_files.moc"
