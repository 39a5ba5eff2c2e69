// The shared transcript cache: binding by namespace, the disk tier's namespace rule and the
// pruning to the projected devices.
#include "base/errors.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/devicehub/offline_cache_store.h"
#include "state/devicehub/transcript_cache.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;

namespace {

// Both namespaces share the provider and differ only in the principal, which is enough to keep
// their caches apart.
const PrincipalCacheNamespace kTranscriptNs =
    PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("c1"));
const PrincipalCacheNamespace kOtherTranscriptNs =
    PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("c2"));

// The device sits between the 0x1E and 0x1F separators: for "a" the key is k, 0x1E, a, 0x1F, s.
// Pruning finds the device by these marks.
QString transcriptKey(const char* device, const char* rest = "s")
{
    return QStringLiteral("k\x1E") + QLatin1String(device) + QChar(0x1F) + QLatin1String(rest);
}

} // namespace

class TestTranscriptCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The shared cache outlives a single test. Qt Test runs this after each one, so every test
    // starts unbound, as the first check of sharedInstanceFollowsTheNamespace needs.
    void cleanup() { TranscriptCache::unbindShared(); }

    void sharedInstanceFollowsTheNamespace()
    {
        try {
            TranscriptCache::shared();
            QFAIL("shared before binding must fail");
        } catch (const StateError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("TranscriptCache.shared used before bindShared(namespace)"));
        }
        QTemporaryDir documents;
        OfflineCacheStore disk(documents.path(), kTranscriptNs);
        // The capacity of 100 differs from the default, so the second bind, which names none,
        // shows that the existing value is kept.
        TranscriptCache& first = TranscriptCache::bindShared(kTranscriptNs, 100);
        first.put(transcriptKey("a"), {QByteArray("12345")});
        first.attachDisk(&disk);
        TranscriptCache& again = TranscriptCache::bindShared(kTranscriptNs);
        QCOMPARE(&again, &first);
        QCOMPARE(again.capacityBytes(), 100);
        QCOMPARE(again.totalBytes(), 5);

        // Binding another namespace gives an empty cache with the default capacity and no disk
        // tier; nothing carries over from the first.
        TranscriptCache& other = TranscriptCache::bindShared(kOtherTranscriptNs);
        QCOMPARE(other.capacityBytes(), TranscriptCache::kDefaultCapacityBytes);
        QCOMPARE(other.totalBytes(), 0);
        QVERIFY(other.diskTier() == nullptr);
        TranscriptCache::unbindShared();
        QVERIFY(!TranscriptCache::hasShared());
        QVERIFY_THROWS_EXCEPTION(StateError, TranscriptCache::shared());
    }

    void diskTierMustShareTheNamespace()
    {
        QTemporaryDir documents;
        OfflineCacheStore own(documents.path(), kTranscriptNs);
        OfflineCacheStore foreign(documents.path(), kOtherTranscriptNs);
        TranscriptCache& cache = TranscriptCache::bindShared(kTranscriptNs);
        cache.attachDisk(&own);
        try {
            cache.attachDisk(&foreign);
            QFAIL("a disk of another namespace must be refused");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("store"));
            QCOMPARE(error.message(), QStringLiteral("disk namespace must match transcript cache namespace ")
                                          + kTranscriptNs.toString());
            QCOMPARE(error.shownValue(), kOtherTranscriptNs.toString());
        }
        // The refused store has not displaced the one attached before.
        QCOMPARE(cache.diskTier(), &own);
    }

    void pruningKeepsOnlyProjectedDevices()
    {
        TranscriptCache& cache = TranscriptCache::bindShared(kTranscriptNs);
        // The sizes 3, 4, 5 and 6 all differ, so the total tells which entries are left: without b
        // it is 3 + 5 + 6 = 14.
        cache.put(transcriptKey("a"), {QByteArray(3, 'x')});
        cache.put(transcriptKey("b"), {QByteArray(4, 'x')});
        // A key without the 0x1E part: its device is everything before 0x1F.
        cache.put(QStringLiteral("c") + QChar(0x1F) + QStringLiteral("s"), {QByteArray(5, 'x')});
        // A key without 0x1F: its device runs to the end. The literal is split because "d" is a
        // hex digit and would otherwise be read as part of the escape.
        cache.put(QStringLiteral("k\x1E") + QStringLiteral("d"), {QByteArray(6, 'x')});
        cache.retainProjectedDevices({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")});
        QCOMPARE(cache.keys().size(), 3);
        QCOMPARE(cache.totalBytes(), 14);
        // An empty set means that no device is projected, so everything goes; it does not switch
        // pruning off.
        cache.retainProjectedDevices({});
        QVERIFY(cache.keys().isEmpty());
        QCOMPARE(cache.totalBytes(), 0);
    }

    void pruningManyKeepsTheSurvivorsInTheirOrder()
    {
        TranscriptCache& cache = TranscriptCache::bindShared(kTranscriptNs);
        QSet<QString> projected;
        QStringList survivors;
        qint64 survivingBytes = 0;
        for (int i = 0; i < 6000; ++i) {
            const QString device = QStringLiteral("dev-%1").arg(i);
            const QString key = QStringLiteral("k\x1E") + device + QChar(0x1F) + QStringLiteral("s");
            cache.put(key, {QByteArray(1 + i % 7, 'x')});
            // Every third device is left out, so 2000 entries scattered through the cache are
            // dropped and 4000 stay.
            if (i % 3 != 0) {
                projected.insert(device);
                survivors.append(key);
                survivingBytes += 1 + i % 7;
            }
        }
        // A replaced entry keeps its first place.
        cache.put(survivors.first(), {QByteArray(10, 'y')});
        // The first survivor is i = 1, stored with 1 + 1 % 7 = 2 bytes and now replaced by 10.
        survivingBytes += 10 - 2;
        cache.retainProjectedDevices(projected);
        // Compares the order as well as the set: keys() must still list the survivors as they were
        // first inserted.
        QCOMPARE(cache.keys(), survivors);
        QCOMPARE(cache.totalBytes(), survivingBytes);
    }
};

QTEST_MAIN(TestTranscriptCache)
#include "tst_transcript_cache.moc"
