// The composer's preference stores on disk: the height file's load, save and clear in call
// order, and the emoji recents' round trip, both written whole through a sibling.
#include "state/composer/composer_preference_stores.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

QByteArray composerFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeComposerFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestComposerPreferenceStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heightSavesLoadsAndClears();
    void heightReadsNothingFrom_data();
    void heightReadsNothingFrom();
    void heightWritesRunInCallOrder();
    void recentsRoundTrip();
    void recentsReadNothingFromABrokenFile();
    void aFailedWriteLeavesTheOldFileWhole();
};

void TestComposerPreferenceStores::heightSavesLoadsAndClears()
{
    QTemporaryDir dir;
    ComposerHeightStore store(dir.path() + QStringLiteral("/documents"));
    QCOMPARE(store.filePath(), dir.path() + QStringLiteral("/documents/composer_height.json"));
    QCOMPARE(awaitTask(store.load()), std::optional<double>());
    // The documents folder is made on the first save.
    awaitTask(store.save(240));
    QCOMPARE(composerFileBytes(store.filePath()), QByteArray(R"({"desktop_card_height":240.0})"));
    QCOMPARE(awaitTask(store.load()), std::optional(240.0));
    awaitTask(store.save(310.5));
    QCOMPARE(awaitTask(store.load()), std::optional(310.5));
    awaitTask(store.clear());
    QVERIFY(!QFile::exists(store.filePath()));
    QCOMPARE(awaitTask(store.load()), std::optional<double>());
    // Clearing what is not there is no failure.
    awaitTask(store.clear());
    // Stored as given: a height out of range is written and reads back as none.
    awaitTask(store.save(2400));
    QCOMPARE(composerFileBytes(store.filePath()), QByteArray(R"({"desktop_card_height":2400.0})"));
    QCOMPARE(awaitTask(store.load()), std::optional<double>());
}

void TestComposerPreferenceStores::heightReadsNothingFrom_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("95.5") << QByteArray(R"({"desktop_card_height":95.5})");
    QTest::newRow("a string") << QByteArray(R"({"desktop_card_height":"240"})");
    QTest::newRow("an array") << QByteArray(R"([240])");
    QTest::newRow("half a file") << QByteArray(R"({"desktop_card_he)");
}

void TestComposerPreferenceStores::heightReadsNothingFrom()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    ComposerHeightStore store(dir.path());
    writeComposerFile(store.filePath(), file);
    QCOMPARE(awaitTask(store.load()), std::optional<double>());
    QCOMPARE(composerFileBytes(store.filePath()), file);
}

void TestComposerPreferenceStores::heightWritesRunInCallOrder()
{
    QTemporaryDir dir;
    ComposerHeightStore store(dir.path());
    // A save followed at once by a clear leaves no file.
    QCoro::Task<> save = store.save(200);
    awaitTask(store.clear());
    awaitTask(std::move(save));
    QVERIFY(!QFile::exists(store.filePath()));
    // A clear followed at once by a save leaves the saved height.
    QCoro::Task<> clear = store.clear();
    awaitTask(store.save(320));
    awaitTask(std::move(clear));
    QCOMPARE(awaitTask(store.load()), std::optional(320.0));
    // Many saves at once: the last one called is the one kept.
    std::vector<QCoro::Task<>> saves;
    for (int height = 100; height <= 400; height += 20)
        saves.push_back(store.save(height));
    for (QCoro::Task<>& pending : saves)
        awaitTask(std::move(pending));
    QCOMPARE(awaitTask(store.load()), std::optional(400.0));
}

void TestComposerPreferenceStores::recentsRoundTrip()
{
    QTemporaryDir dir;
    EmojiRecentsStore store(dir.path() + QStringLiteral("/documents"));
    QCOMPARE(store.filePath(), dir.path() + QStringLiteral("/documents/emoji_recents.json"));
    QCOMPARE(awaitTask(store.load()), QStringList());
    const QStringList recents{QStringLiteral("👍"), QStringLiteral("👨‍👩‍👧‍👦"),
                              QStringLiteral("❤️")};
    awaitTask(store.save(recents));
    QCOMPARE(composerFileBytes(store.filePath()),
             QByteArray(R"({"recents":["👍","👨‍👩‍👧‍👦","❤️"]})"));
    QCOMPARE(awaitTask(store.load()), recents);
    // Saves land in call order.
    QCoro::Task<> first = store.save({QStringLiteral("😀")});
    awaitTask(store.save({QStringLiteral("🔥"), QStringLiteral("😀")}));
    awaitTask(std::move(first));
    QCOMPARE(awaitTask(store.load()), (QStringList{QStringLiteral("🔥"), QStringLiteral("😀")}));
    // Nothing but the file is left beside it.
    QCOMPARE(QDir(QFileInfo(store.filePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("emoji_recents.json")});
}

void TestComposerPreferenceStores::recentsReadNothingFromABrokenFile()
{
    QTemporaryDir dir;
    EmojiRecentsStore store(dir.path());
    writeComposerFile(store.filePath(), QByteArray(R"({"recents":"👍"})"));
    QCOMPARE(awaitTask(store.load()), QStringList());
    QVERIFY(QFile::remove(store.filePath()));
    // A folder where the file should be reads as nothing.
    QVERIFY(QDir().mkpath(store.filePath()));
    QCOMPARE(awaitTask(store.load()), QStringList());
}

void TestComposerPreferenceStores::aFailedWriteLeavesTheOldFileWhole()
{
    QTemporaryDir dir;
    EmojiRecentsStore recents(dir.path());
    ComposerHeightStore height(dir.path());
    awaitTask(recents.save({QStringLiteral("👍")}));
    awaitTask(height.save(240));
    const QByteArray recentsBefore = composerFileBytes(recents.filePath());
    const QByteArray heightBefore = composerFileBytes(height.filePath());
    // The writes go through the ".tmp" siblings; with those blocked nothing may be written
    // over the files in place.
    QVERIFY(QDir().mkpath(recents.filePath() + QStringLiteral(".tmp/x")));
    QVERIFY(QDir().mkpath(height.filePath() + QStringLiteral(".tmp/x")));
    awaitTask(recents.save({QStringLiteral("😀"), QStringLiteral("👍")}));
    awaitTask(height.save(300));
    QCOMPARE(composerFileBytes(recents.filePath()), recentsBefore);
    QCOMPARE(composerFileBytes(height.filePath()), heightBefore);
    QCOMPARE(awaitTask(recents.load()), QStringList{QStringLiteral("👍")});
}

QTEST_MAIN(TestComposerPreferenceStores)
#include "tst_composer_preference_stores.moc"
