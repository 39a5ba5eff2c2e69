// The sent-image store's sweep and purge over real folders: the 14-day cut-off, broken indexes
// left alone, names from the index that would leave their folder, and the store's end.
#include "base/log/log.h"
#include "fake_clock.h"
#include "records/filecache/sent_image_record.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/filecache/sent_image_store.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A file that cannot be opened reads as empty, so tests that care whether it exists ask QFileInfo
// as well.
QByteArray sentImageBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putSentImageFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Ends the whole run, since a QVERIFY in a helper would only return from the helper and let
    // the test go on without its file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write a test file");
    // The bytes are on disk once the file object closes at the end of this function, before the
    // store reads them.
    file.write(bytes);
}

// Member order matters here. The store takes its path from the temporary folder and scopedClock
// refers to clock, so each is declared after what it needs and destroyed before it.
struct SentImageKit {
    QTemporaryDir documents;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    SentImageStore store{documents.path(), PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm,
                                                                                QStringLiteral("u1"))};

    // Lines logged by an earlier test would otherwise satisfy sentImageLogged() in this one; the
    // destructor clears them again for the next.
    SentImageKit() { Log::resetForTesting(); }
    ~SentImageKit() { Log::resetForTesting(); }

    // Milliseconds cut down to whole seconds, the unit of a record's ts and of the ages in these
    // tests.
    qint64 now() const { return clock.nowMs() / 1000; }
    QString group(const QString& a = QStringLiteral("room"), const QString& b = QStringLiteral("day")) const
    {
        return store.root() + u'/' + a + u'/' + b;
    }
    QString writeIndex(const QString& folder, const QList<SentImageRecord>& records)
    {
        const QString path = folder + QStringLiteral("/index.json");
        putSentImageFile(path, encodeSentImageIndex(records));
        return path;
    }
    SentImageRecord record(const QString& corrId, qint64 age, const QStringList& files) const
    {
        // The timestamp is counted back from the kit's clock: an age of 86400 gives a record sent
        // exactly one day before now().
        return SentImageRecord{.ts = now() - age,
                               .corrId = corrId,
                               .sentText = {},
                               .files = files,
                               .status = QStringLiteral("sent")};
    }
};

bool sentImageLogged(const QString& part)
{
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(part))
            return true;
    }
    return false;
}

} // namespace

class TestSentImageStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rootLiesInTheNamespaceFolder();
    void expiredRecordsGoWithTheirFiles_data();
    void expiredRecordsGoWithTheirFiles();
    void brokenIndexLeavesItsFolderAlone_data();
    void brokenIndexLeavesItsFolderAlone();
    void folderWithNothingExpiredKeepsItsIndexByteForByte();
    void namesThatLeaveTheirFolderAreNeverDeleted();
    void clearAllEndsTheStoreForGood();
    void safeSegmentIsTheSharedRule();
};

void TestSentImageStore::rootLiesInTheNamespaceFolder()
{
    SentImageKit kit;
    QVERIFY(kit.store.root().startsWith(kit.documents.path() + QStringLiteral("/principal_cache/")));
    QVERIFY(kit.store.root().endsWith(QStringLiteral("/sent_images")));
    // Sweeping a root that does not exist is not an error. It drops nothing and must not create
    // the folder either.
    QCOMPARE(awaitTask(kit.store.cleanup()), 0);
    QVERIFY(!QFileInfo::exists(kit.store.root()));
}

void TestSentImageStore::expiredRecordsGoWithTheirFiles_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("dropped");
    // 14 * 86400 = 1209600 seconds, and the limit itself still counts as fresh. This row and the
    // next lie one second apart, so they hold only while cleanup() reads the same second that
    // record() used.
    QTest::newRow("exactly 14 days stays") << qint64(1209600) << false;
    QTest::newRow("a second older goes") << qint64(1209601) << true;
    QTest::newRow("a day old stays") << qint64(86400) << false;
}

void TestSentImageStore::expiredRecordsGoWithTheirFiles()
{
    QFETCH(qint64, age);
    QFETCH(bool, dropped);
    SentImageKit kit;
    const QString folder = kit.group();
    putSentImageFile(folder + QStringLiteral("/probe.jpg"), "jpeg");
    putSentImageFile(folder + QStringLiteral("/fresh.jpg"), "jpeg");
    // "missing.jpg" is gone already; its record still counts.
    const SentImageRecord probe =
        kit.record(QStringLiteral("p"), age, {QStringLiteral("probe.jpg"), QStringLiteral("missing.jpg")});
    const SentImageRecord fresh = kit.record(QStringLiteral("f"), 0, {QStringLiteral("fresh.jpg")});
    // Old and fresh records share one index, so the sweep has to rewrite it in part and may not
    // simply remove the folder.
    const QString index = kit.writeIndex(folder, {probe, fresh});

    QCOMPARE(awaitTask(kit.store.cleanup()), dropped ? 1 : 0);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/probe.jpg")), !dropped);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/fresh.jpg")));
    // The index must still be there and decode after the sweep, or there is no list to take from
    // the optional.
    const QList<SentImageRecord> left = *decodeSentImageIndex(sentImageBytes(index));
    // The comparison covers order too: a sweep that drops nothing must leave probe before fresh.
    const QList<SentImageRecord> expected =
        dropped ? QList<SentImageRecord>{fresh} : QList<SentImageRecord>{probe, fresh};
    QCOMPARE(left, expected);
}

void TestSentImageStore::brokenIndexLeavesItsFolderAlone_data()
{
    QTest::addColumn<QByteArray>("index");
    // The first two rows name old.jpg with a ts of 1, long past the limit. A lenient reader would
    // take the record as expired and delete the file.
    QTest::newRow("object instead of array") << QByteArray(R"({"ts":1,"corrId":"a","files":["old.jpg"]})");
    QTest::newRow("record without corrId") << QByteArray(R"([{"ts":1,"files":["old.jpg"]}])");
    QTest::newRow("not json") << QByteArray("[{");
}

void TestSentImageStore::brokenIndexLeavesItsFolderAlone()
{
    QFETCH(QByteArray, index);
    SentImageKit kit;
    const QString broken = kit.group(QStringLiteral("a"), QStringLiteral("broken"));
    putSentImageFile(broken + QStringLiteral("/index.json"), index);
    putSentImageFile(broken + QStringLiteral("/old.jpg"), "jpeg");
    // A healthy folder beside the broken one shows that the sweep goes on after an index it cannot
    // read.
    const QString good = kit.group(QStringLiteral("a"), QStringLiteral("good"));
    putSentImageFile(good + QStringLiteral("/old.jpg"), "jpeg");
    // 30 * 86400 = 2592000 seconds, well past the 1209600 that are allowed.
    kit.writeIndex(good, {kit.record(QStringLiteral("o"), 30 * 86400, {QStringLiteral("old.jpg")})});

    QCOMPARE(awaitTask(kit.store.cleanup()), 1);
    QCOMPARE(sentImageBytes(broken + QStringLiteral("/index.json")), index);
    QVERIFY(QFileInfo::exists(broken + QStringLiteral("/old.jpg")));
    QVERIFY(!QFileInfo::exists(good + QStringLiteral("/old.jpg")));
    // When its last record goes, the index is kept as an empty array and not deleted.
    QCOMPARE(sentImageBytes(good + QStringLiteral("/index.json")), QByteArray("[]"));
}

void TestSentImageStore::folderWithNothingExpiredKeepsItsIndexByteForByte()
{
    SentImageKit kit;
    const QString folder = kit.group();
    // Written by hand, with spacing and key order no encoder of ours produces.
    const QByteArray index =
        QByteArray(R"([ {"files": [], "corrId": "c", "ts": )") + QByteArray::number(kit.now()) + R"(.5} ])";
    // The ts is the current second with .5 added, so the record is fresh. Decoding and writing the
    // index again would change its bytes even though no record was dropped.
    putSentImageFile(folder + QStringLiteral("/index.json"), index);
    // A plain file where the sweep expects a folder must be passed over without stopping it.
    putSentImageFile(kit.store.root() + QStringLiteral("/stray-file"), "not a folder");
    QCOMPARE(awaitTask(kit.store.cleanup()), 0);
    QCOMPARE(sentImageBytes(folder + QStringLiteral("/index.json")), index);
}

void TestSentImageStore::namesThatLeaveTheirFolderAreNeverDeleted()
{
    SentImageKit kit;
    const QString folder = kit.group();
    const QString outside = kit.documents.path() + QStringLiteral("/precious.txt");
    putSentImageFile(outside, "keep me");
    putSentImageFile(folder + QStringLiteral("/old.jpg"), "jpeg");
    // Five steps up from the day folder pass room, sent_images, the namespace folder and
    // principal_cache, and end in the documents folder.
    const QString traversal = QStringLiteral("../../../../../precious.txt");
    // Proves that the path really reaches the file; with a wrong number of steps the test would
    // pass without testing anything.
    QVERIFY(QFileInfo::exists(folder + u'/' + traversal));
    // One record holds a relative way out, an absolute path and an ordinary name. The first two
    // are skipped one by one, while old.jpg is still deleted and the record still dropped.
    kit.writeIndex(folder, {kit.record(QStringLiteral("t"), 30 * 86400,
                                       {traversal, outside, QStringLiteral("old.jpg")})});

    QCOMPARE(awaitTask(kit.store.cleanup()), 1);
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/old.jpg")));
    QVERIFY(sentImageLogged(QStringLiteral("sent image file name skipped")));
}

void TestSentImageStore::clearAllEndsTheStoreForGood()
{
    SentImageKit kit;
    const QString folder = kit.group();
    putSentImageFile(folder + QStringLiteral("/old.jpg"), "jpeg");
    kit.writeIndex(folder, {kit.record(QStringLiteral("o"), 30 * 86400, {QStringLiteral("old.jpg")})});

    awaitTask(kit.store.clearAll());
    QVERIFY(kit.store.isDisposed());
    QVERIFY(!QFileInfo::exists(kit.store.root()));
    // Once disposed, the store answers 0 and does not bring its root back.
    QCOMPARE(awaitTask(kit.store.cleanup()), 0);
    // A second call must be harmless too, with the folder already gone.
    awaitTask(kit.store.clearAll());
    QVERIFY(!QFileInfo::exists(kit.store.root()));
}

void TestSentImageStore::safeSegmentIsTheSharedRule()
{
    // The space and the slash turn into underscores, while letters, digits, underscore and hyphen
    // stay as they are.
    QCOMPARE(SentImageStore::safeSegment(QStringLiteral("a b/c_d-9")), QStringLiteral("a_b_c_d-9"));
    // One character of four UTF-8 bytes that QString holds as two UTF-16 units. The replacement
    // works per unit, hence two underscores.
    QCOMPARE(SentImageStore::safeSegment(QString::fromUtf8("\xF0\x9F\x98\x80")), QStringLiteral("__"));
}

QTEST_MAIN(TestSentImageStore)
#include "tst_sent_image_store.moc"
