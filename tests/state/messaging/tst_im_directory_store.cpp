// The display-name directory: recency and its bound, what counts as a change worth a write,
// the file across a restart, a broken file kept rather than overwritten, and sign-out.
#include "state/messaging/im_directory_store.h"

#include "base/app_paths.h"
#include "base/platform/atomic_file.h"
#include "private_modes.h"
#include "records/identity/principal_cache_namespace.h"
#include "records/im/im_directory_file.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;
using vandrel::testing::awaitTask;

namespace {

using DirectoryEntries = QList<std::pair<QString, QString>>;

// The application's folders in a scratch folder for the life of the guard.
class DirectoryScratchRoot {
public:
    // The override belongs to AppPaths and not to a store, so the tests declare the guard first:
    // stores made after it find their paths under the scratch folder.
    DirectoryScratchRoot() { AppPaths::setRootOverride(m_dir.path()); }
    QString path() const { return m_dir.path(); }
    // This body runs before m_dir is destroyed, so the override is already gone when the folder is
    // deleted.
    ~DirectoryScratchRoot() { AppPaths::setRootOverride({}); }
    DirectoryScratchRoot(const DirectoryScratchRoot&) = delete;
    DirectoryScratchRoot& operator=(const DirectoryScratchRoot&) = delete;

private:
    // QTemporaryDir deletes the folder with its contents, so no test or data row sees a file left
    // by another.
    QTemporaryDir m_dir;
};

// The stores here share this one namespace, so two stores under the same root have the same file
// path. The restart and permission tests depend on that.
PrincipalCacheNamespace directoryNamespace()
{
    return PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:7"));
}

QByteArray directoryFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void plantDirectoryFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed check records the failure but returns from this helper only; the calling test
    // carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// "p1=Ann,p2=Bo" as entries; an entry without "=" has an empty name.
DirectoryEntries directoryEntriesOf(const QString& text)
{
    DirectoryEntries entries;
    // The split is at the first "=": "a=b=c" would give the name "b=c", and "=Cy" gives an empty
    // principal. Spaces are kept, so rows can pass untrimmed names, and an empty text gives no
    // entries at all.
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        entries.append({item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1)});
    return entries;
}

DirectoryEntries numberedDirectoryEntries(int first, int last)
{
    DirectoryEntries entries;
    for (int i = first; i <= last; ++i)
        entries.append({QStringLiteral("staff:%1").arg(i), QStringLiteral("Name %1").arg(i)});
    return entries;
}

} // namespace

// Each test builds its own scratch root and drives the store through awaited load, remember and
// clear calls, then looks at the names in memory, at the file, or at both. Qt Test runs a slot
// once per row of its _data partner.
class TestImDirectoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rememberOrdersTrimsAndWritesOnChangeOnly_data();
    void rememberOrdersTrimsAndWritesOnChangeOnly();
    void keepsTheLastThousand();
    void aMoveProtectsFromTheNextOverflow();
    void survivesARestart();
    void loadReadsTheFileLeniently_data();
    void loadReadsTheFileLeniently();
    void aBrokenFileIsKeptAsideNotOverwritten_data();
    void aBrokenFileIsKeptAsideNotOverwritten();
    void aFifoAtThePathIsNotWaitedOn();
    void clearDeletesAndEndsTheStore();
    void theFileIsTheUsersAlone();
};

// `first` and `second` are two successive remember calls. `expected` lists the names from least to
// most recently remembered, and `secondWrites` says whether the second call must produce a file.
void TestImDirectoryStore::rememberOrdersTrimsAndWritesOnChangeOnly_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("secondWrites");

    QTest::newRow("new names are appended") << "a=Ann"
                                            << "b=Bo"
                                            << "a=Ann,b=Bo" << true;
    QTest::newRow("names are trimmed") << "a=Ann"
                                       << "b=  Bo \t"
                                       << "a=Ann,b=Bo" << true;
    // " Ann " trims to the stored name, so only the order in memory changes. The order on disk can
    // therefore lag behind until a later write.
    QTest::newRow("a known name only moves, unwritten") << "a=Ann,b=Bo"
                                                        << "a= Ann "
                                                        << "b=Bo,a=Ann" << false;
    QTest::newRow("a renamed principal moves and is written") << "a=Ann,b=Bo"
                                                              << "a=Anna"
                                                              << "b=Bo,a=Anna" << true;
    QTest::newRow("blank name changes nothing") << "a=Ann"
                                                << "b=   "
                                                << "a=Ann" << false;
    QTest::newRow("empty principal changes nothing") << "a=Ann"
                                                     << "=Cy"
                                                     << "a=Ann" << false;
    QTest::newRow("nothing given changes nothing") << "a=Ann"
                                                   << ""
                                                   << "a=Ann" << false;
    // The third entry replaces Ann and moves a behind b, giving b, a. The empty `first` also
    // covers a first call that must not write.
    QTest::newRow("later entries of one call win") << ""
                                                   << "a=Ann,b=Bo,a=Al"
                                                   << "b=Bo,a=Al" << true;
}

void TestImDirectoryStore::rememberOrdersTrimsAndWritesOnChangeOnly()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, expected);
    QFETCH(bool, secondWrites);

    DirectoryScratchRoot root;
    ImDirectoryStore store(directoryNamespace());
    awaitTask(store.load());
    awaitTask(store.remember(directoryEntriesOf(first)));
    // A first call with entries must have written, or the removal below would prove nothing; an
    // empty one must leave no file.
    QCOMPARE(QFileInfo::exists(store.filePath()), !first.isEmpty());
    // Takes the file away so that only a new write can bring it back.
    QFile::remove(store.filePath());
    awaitTask(store.remember(directoryEntriesOf(second)));

    QCOMPARE(store.names(), directoryEntriesOf(expected));
    QCOMPARE(QFileInfo::exists(store.filePath()), secondWrites);
    if (secondWrites) {
        const std::optional<ImDirectoryFile> written =
            ImDirectoryFile::decode(directoryFileBytes(store.filePath()));
        QVERIFY(written);
        QCOMPARE(written->names, directoryEntriesOf(expected));
    }
}

void TestImDirectoryStore::keepsTheLastThousand()
{
    DirectoryScratchRoot root;
    ImDirectoryStore store(directoryNamespace());
    awaitTask(store.remember(numberedDirectoryEntries(1, 1000)));
    QCOMPARE(store.names().size(), 1000);
    awaitTask(store.remember(numberedDirectoryEntries(1001, 1001)));

    QCOMPARE(store.names().size(), 1000);
    QCOMPARE(store.nameOf(QStringLiteral("staff:1")), std::nullopt);
    QCOMPARE(store.nameOf(QStringLiteral("staff:2")), QStringLiteral("Name 2"));
    QCOMPARE(store.nameOf(QStringLiteral("staff:1001")), QStringLiteral("Name 1001"));
    const std::optional<ImDirectoryFile> written =
        ImDirectoryFile::decode(directoryFileBytes(store.filePath()));
    QVERIFY(written);
    // Entries 2 to 1001 are again a thousand, so the bound holds in the file as well as in memory.
    QCOMPARE(written->names, numberedDirectoryEntries(2, 1001));
}

void TestImDirectoryStore::aMoveProtectsFromTheNextOverflow()
{
    DirectoryScratchRoot root;
    ImDirectoryStore store(directoryNamespace());
    awaitTask(store.remember(numberedDirectoryEntries(1, 1000)));
    // The name is unchanged, but remembering it again moves staff:1 from the front to the back: 2,
    // 3, ... 1000, 1.
    awaitTask(store.remember(numberedDirectoryEntries(1, 1)));
    // Two more make 1002 entries, so the first two, now staff:2 and staff:3, are dropped and
    // staff:4 becomes the oldest.
    awaitTask(store.remember(numberedDirectoryEntries(1001, 1002)));

    QCOMPARE(store.nameOf(QStringLiteral("staff:1")), QStringLiteral("Name 1"));
    QCOMPARE(store.nameOf(QStringLiteral("staff:2")), std::nullopt);
    QCOMPARE(store.nameOf(QStringLiteral("staff:3")), std::nullopt);
    QCOMPARE(store.nameOf(QStringLiteral("staff:4")), QStringLiteral("Name 4"));
}

void TestImDirectoryStore::survivesARestart()
{
    DirectoryScratchRoot root;
    {
        // The inner scope ends this store before the next one loads, so the names can reach that
        // one only through the file.
        ImDirectoryStore store(directoryNamespace());
        awaitTask(store.load());
        awaitTask(store.remember(directoryEntriesOf(QStringLiteral("a=Ann,b=Bo,c=Cy"))));
        // A new name is used because a bare move is not written, whereas a rename carries a's new
        // place to disk.
        awaitTask(store.remember(directoryEntriesOf(QStringLiteral("a=Anna"))));
    }
    // The short-lived store serves only to give the path; once the writes are awaited, no
    // temporary file may remain beside the real one.
    QVERIFY(!QFileInfo::exists(atomicWriteTemporaryPath(ImDirectoryStore(directoryNamespace()).filePath())));

    ImDirectoryStore restarted(directoryNamespace());
    awaitTask(restarted.load());
    QCOMPARE(restarted.names(), directoryEntriesOf(QStringLiteral("b=Bo,c=Cy,a=Anna")));
    QCOMPARE(restarted.nameOf(QStringLiteral("a")), QStringLiteral("Anna"));
    QCOMPARE(restarted.nameOf(std::nullopt), std::nullopt);
    QCOMPARE(restarted.nameOf(QString()), std::nullopt);
    QCOMPARE(restarted.nameOf(QStringLiteral("z")), std::nullopt);
}

void TestImDirectoryStore::loadReadsTheFileLeniently_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // b comes before a to show that file order is kept instead of being sorted by key; sorting
    // would lose the recency.
    QTest::newRow("names in file order") << QByteArray(R"({"names":{"b":"Bo","a":"Ann"}})") << "b=Bo,a=Ann";
    // Trimming belongs to remember; load takes the name as the file has it.
    QTest::newRow("file names stay untrimmed") << QByteArray(R"({"names":{"a":" Ann "}})") << "a= Ann ";
    // Only d has a non-empty key and non-blank text. One bad entry does not cost the good ones,
    // and the extra "other" key is ignored.
    QTest::newRow("blank, empty-keyed and non-text entries are skipped")
        << QByteArray(R"({"names":{"a":"  ","":"X","b":7,"c":null,"d":"Di"},"other":1})") << "d=Di";
    QTest::newRow("names not an object") << QByteArray(R"({"names":["a","Ann"]})") << "";
    QTest::newRow("no names") << QByteArray(R"({})") << "";
}

void TestImDirectoryStore::loadReadsTheFileLeniently()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    DirectoryScratchRoot root;
    ImDirectoryStore store(directoryNamespace());
    plantDirectoryFile(store.filePath(), content);
    awaitTask(store.load());
    QCOMPARE(store.names(), directoryEntriesOf(expected));
}

void TestImDirectoryStore::aBrokenFileIsKeptAsideNotOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("broken");

    QTest::newRow("not JSON") << QByteArray("{\"names\":{\"a\":") << true;
    QTest::newRow("not an object") << QByteArray("[1,2]") << true;
    QTest::newRow("names of the wrong type") << QByteArray(R"({"names":"Ann"})") << true;
    // The byte 0xff never occurs in valid UTF-8, so this counts as broken although the JSON around
    // it is well formed.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"names\":{\"a\":\"\xff\"}}") << true;
    QTest::newRow("a good file is simply replaced") << QByteArray(R"({"names":{"a":"Ann"}})") << false;
}

void TestImDirectoryStore::aBrokenFileIsKeptAsideNotOverwritten()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, broken);

    DirectoryScratchRoot root;
    ImDirectoryStore store(directoryNamespace());
    plantDirectoryFile(store.filePath(), content);
    awaitTask(store.load());
    // Loading alone never touches the file.
    QCOMPARE(directoryFileBytes(store.filePath()), content);
    // The broken file is set aside when something is to be written, not at load, as the check
    // above shows.
    awaitTask(store.remember(directoryEntriesOf(QStringLiteral("b=Bo"))));

    QCOMPARE(QFileInfo::exists(store.brokenFilePath()), broken);
    if (broken)
        QCOMPARE(directoryFileBytes(store.brokenFilePath()), content);
    const std::optional<ImDirectoryFile> written =
        ImDirectoryFile::decode(directoryFileBytes(store.filePath()));
    QVERIFY(written);
    // A broken file contributes no names, so b stands alone; from a good one a is loaded first and
    // b follows as the more recent.
    QCOMPARE(written->names,
             directoryEntriesOf(broken ? QStringLiteral("b=Bo") : QStringLiteral("a=Ann,b=Bo")));
}

// Opening a FIFO for reading waits for a writer that never comes; the load must pass it by
// and leave it where it is.
void TestImDirectoryStore::aFifoAtThePathIsNotWaitedOn()
{
    DirectoryScratchRoot root;
    ImDirectoryStore store(directoryNamespace());
    QVERIFY(QDir().mkpath(QFileInfo(store.filePath()).absolutePath()));
    QCOMPARE(::mkfifo(QFile::encodeName(store.filePath()).constData(), 0600), 0);

    awaitTask(store.load());
    // QFileInfo asks for the file's status without opening it, so these checks can't block on the
    // FIFO. It exists but is not a regular file, which means the load neither removed it nor put a
    // plain file in its place.
    QVERIFY(QFileInfo(store.filePath()).exists());
    QVERIFY(!QFileInfo(store.filePath()).isFile());
}

void TestImDirectoryStore::clearDeletesAndEndsTheStore()
{
    DirectoryScratchRoot root;
    ImDirectoryStore store(directoryNamespace());
    // An earlier broken file is planted so that clear has both paths to delete.
    plantDirectoryFile(store.brokenFilePath(), "old");
    // Whether or not the write ran before the clear, nothing of it stays.
    QCoro::Task<> queued = store.remember(directoryEntriesOf(QStringLiteral("a=Ann")));
    QCoro::Task<> cleared = store.clear();
    awaitTask(std::move(queued));
    awaitTask(std::move(cleared));

    QVERIFY(store.isCleared());
    QVERIFY(!QFileInfo::exists(store.filePath()));
    QVERIFY(!QFileInfo::exists(store.brokenFilePath()));
    QCOMPARE(store.nameOf(QStringLiteral("a")), std::nullopt);

    // After the clear both ways of gaining names are tried: remember must not take b, and load
    // must not read the c planted straight on disk.
    awaitTask(store.remember(directoryEntriesOf(QStringLiteral("b=Bo"))));
    plantDirectoryFile(store.filePath(), R"({"names":{"c":"Cy"}})");
    awaitTask(store.load());
    QVERIFY(store.names().isEmpty());
    awaitTask(store.clear());
    // A second clear deletes nothing more: the store is closed.
    QVERIFY(QFileInfo::exists(store.filePath()));
}

// The names of the user's contacts are theirs alone: an older version's open file and folders
// are closed by the next write.
void TestImDirectoryStore::theFileIsTheUsersAlone()
{
    DirectoryScratchRoot root;
    const QString file = ImDirectoryStore(directoryNamespace()).filePath();
    plantDirectoryFile(file, "{}");
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    // The walk goes up from the file's folder to the scratch root itself and stops at the root's
    // parent, whose path no longer starts with root.path().
    for (QString folder = QFileInfo(file).absolutePath(); folder.startsWith(root.path());
         folder = QFileInfo(folder).absolutePath())
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

    ImDirectoryStore store(directoryNamespace());
    awaitTask(store.load());
    awaitTask(store.remember(directoryEntriesOf(QStringLiteral("a=Ann"))));
    QCOMPARE(store.nameOf(QStringLiteral("a")), QStringLiteral("Ann"));
    const QStringList open = testing::openToOthers(root.path(), file);
    QVERIFY2(open.isEmpty(), qPrintable(open.join(u',')));
}

QTEST_MAIN(TestImDirectoryStore)
#include "tst_im_directory_store.moc"
