// Housekeeping of the file cache folder: debris, the age limit, the size budget, and the purge.
#include "file_cache_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::filecache;

namespace {

const QString kKeepUrl = QStringLiteral("https://127.0.0.1:1/f");
constexpr qint64 kHousekeepingMiB = 1024 * 1024;

// An entry of `size` bytes (a sparse file, so the test writes nothing real).
QString writeSizedEntry(FileCacheKit& kit, const QString& id, qint64 size, qint64 savedAt)
{
    const QString path = kit.writeEntry(id, kKeepUrl, false, "x", QStringLiteral("a.pdf"),
                                        QStringLiteral("application/pdf"), savedAt);
    QFile payload(path);
    if (!payload.resize(size))
        qFatal("cannot size a test payload");
    return path;
}

} // namespace

class TestImFileCacheHousekeeping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ageLimitDropsOldAndUnreadableEntries_data();
    void ageLimitDropsOldAndUnreadableEntries();
    void sizeBudgetDropsOldestWholeEntries();
    void debrisWithoutRecordIsDeleted();
    void missingRootIsNothingToDo();
    void purgeDeletesTheFolderAndClosesTheCache();
};

void TestImFileCacheHousekeeping::ageLimitDropsOldAndUnreadableEntries_data()
{
    QTest::addColumn<QByteArray>("record"); // empty: a proper record saved `age` seconds ago
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("kept");
    QTest::newRow("today") << QByteArray() << qint64(0) << true;
    QTest::newRow("exactly 14 days") << QByteArray() << qint64(1209600) << true;
    QTest::newRow("14 days and a second") << QByteArray() << qint64(1209601) << false;
    QTest::newRow("15 days") << QByteArray() << qint64(15 * 86400) << false;
    QTest::newRow("saved_at as text") << QByteArray(R"({"saved_at":"5"})") << qint64(0) << false;
    QTest::newRow("broken record") << QByteArray("{") << qint64(0) << false;
}

void TestImFileCacheHousekeeping::ageLimitDropsOldAndUnreadableEntries()
{
    QFETCH(QByteArray, record);
    QFETCH(qint64, age);
    QFETCH(bool, kept);
    FileCacheKit kit;
    const QString today = kit.writeEntry(QStringLiteral("today"), kKeepUrl, false, "keep");
    const QString path =
        kit.writeEntry(QStringLiteral("probe"), kKeepUrl, false, "probe", QStringLiteral("a.pdf"),
                       QStringLiteral("application/pdf"), kit.nowSeconds() - age);
    if (!record.isEmpty())
        writeFileBytes(kit.cache->metaFile(QStringLiteral("probe")), record);

    awaitTask(kit.cache->cleanup());
    QCOMPARE(QFileInfo::exists(path), kept);
    QCOMPARE(QFileInfo::exists(kit.cache->metaFile(QStringLiteral("probe"))), kept);
    QVERIFY(QFileInfo::exists(today));
    QVERIFY(QFileInfo::exists(kit.cache->metaFile(QStringLiteral("today"))));
}

void TestImFileCacheHousekeeping::sizeBudgetDropsOldestWholeEntries()
{
    FileCacheKit kit;
    const qint64 now = kit.nowSeconds();
    // 70 MiB in seven entries, oldest first in time but written in another order.
    const QList<int> order{3, 0, 6, 1, 5, 2, 4};
    QStringList paths(7);
    for (int age : order)
        paths[age] =
            writeSizedEntry(kit, QStringLiteral("e%1").arg(age), 10 * kHousekeepingMiB, now - 1000 + age);

    // The run lists, reads and deletes on the thread pool: the caller goes on at once.
    QCoro::Task<> run = kit.cache->cleanup();
    QVERIFY(!run.isReady());
    awaitTask(std::move(run));
    // 70 MiB plus the records is over 64 MiB; dropping the oldest leaves 60 MiB and change.
    QVERIFY(!QFileInfo::exists(paths[0]));
    QVERIFY(!QFileInfo::exists(kit.cache->metaFile(QStringLiteral("e0"))));
    for (int age = 1; age < 7; ++age) {
        QVERIFY(QFileInfo::exists(paths[age]));
        QVERIFY(QFileInfo::exists(kit.cache->metaFile(QStringLiteral("e%1").arg(age))));
    }
}

void TestImFileCacheHousekeeping::debrisWithoutRecordIsDeleted()
{
    FileCacheKit kit;
    const QString kept = kit.writeEntry(QStringLiteral("k"), kKeepUrl, false, "keep");
    const QString orphan = kit.cache->payloadFile(QStringLiteral("gone"), QString(), QStringLiteral("x.zip"));
    writeFileBytes(orphan, "orphan");
    writeFileBytes(kit.cache->root() + QStringLiteral("/stray.part"), "debris of another version");
    QDir().mkpath(kit.cache->root() + QStringLiteral("/folder"));

    awaitTask(kit.cache->cleanup());
    QCOMPARE(kit.rootFiles(), (QStringList{QFileInfo(kit.cache->metaFile(QStringLiteral("k"))).fileName(),
                                           QFileInfo(kept).fileName()}));
    QVERIFY(QFileInfo::exists(kit.cache->root() + QStringLiteral("/folder")));
}

void TestImFileCacheHousekeeping::missingRootIsNothingToDo()
{
    FileCacheKit kit;
    awaitTask(kit.cache->cleanup());
    QVERIFY(!QFileInfo::exists(kit.cache->root()));
    QVERIFY(!loggedLine(QStringLiteral("cleanup error")));
}

void TestImFileCacheHousekeeping::purgeDeletesTheFolderAndClosesTheCache()
{
    FileCacheKit kit;
    kit.writeEntry(QStringLiteral("d"), kKeepUrl, false, "0123456789");
    QVERIFY(awaitTask(kit.cache->localPathOf(QStringLiteral("d"), 10, false, kKeepUrl)).has_value());

    // The folder goes on the thread pool; the cache is closed at once.
    QCoro::Task<> purge = kit.cache->clearAll();
    QVERIFY(kit.cache->isClosed());
    QVERIFY(!purge.isReady());
    awaitTask(std::move(purge));
    QVERIFY(kit.cache->isClosed());
    QVERIFY(!QFileInfo::exists(kit.cache->root()));
    awaitTask(kit.cache->clearAll());
    // What a closed cache is asked for, it answers with nothing, and it writes nothing.
    kit.writeEntry(QStringLiteral("d"), kKeepUrl, false, "0123456789");
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d"), 10, false, kKeepUrl)), std::nullopt);
}

QTEST_MAIN(TestImFileCacheHousekeeping)
#include "tst_im_file_cache_housekeeping.moc"
