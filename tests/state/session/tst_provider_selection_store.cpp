/*
 * Tests how the last chosen provider is kept as a small JSON file in a real directory, and how the
 * mock session store handles its one entry in secure storage. The file tests put something at the
 * store's path, or let save() put it there, then compare what load() returns and often the raw
 * bytes as well. Saves are coroutine tasks that awaitTask() runs to their end, while load()
 * returns its result directly. The mock store tests share an in-memory storage with the store, so
 * they can make a removal fail and look at what is left.
 */
#include "state/session/provider_mock_session_store.h"
#include "state/session/provider_selection_store.h"

#include "base/app_paths.h"
#include "base/errors.h"

#include "in_memory_secure_storage.h"
#include "test_wait.h"
#include "ui_thread_watchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;

// addColumn() and QFETCH pass values through Qt's meta-type system, which has to know this
// optional type. The macro specialises a Qt template, so it stands outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(std::optional<BusinessProviderCode>)
namespace {

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison can
// tell a missing file from an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A failing QVERIFY or QCOMPARE returns only from this helper: the test is marked failed, but its
// function runs on. The QFile destructor closes and flushes the file, so the bytes are on disk for
// the store once the helper returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestProviderSelectionStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void loadReadsOnlyAKnownProvider_data();
    void loadReadsOnlyAKnownProvider();
    void somethingElseThanAFileReadsAsNoChoice_data();
    void somethingElseThanAFileReadsAsNoChoice();
    void saveCreatesTheDirectoryAndTheLastSaveWins();
    void aFailedSaveCompletesNormally();
    void aSaveLeavesTheUiThreadFree();
    void defaultLocationIsTheDocumentsDirectory();
    void mockStoreIsRefusedForCrm();
    void mockClearDeletesOnlyItsProvidersEntry_data();
    void mockClearDeletesOnlyItsProvidersEntry();
};

void TestProviderSelectionStore::loadReadsOnlyAKnownProvider_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<std::optional<BusinessProviderCode>>("expected");
    // Rows must stream exactly the column's type; a bare std::nullopt has a type of its own and
    // would not match.
    const std::optional<BusinessProviderCode> none;
    QTest::newRow("crm") << QByteArray(R"({"last_provider":"crm"})")
                         << std::optional(BusinessProviderCode::crm);
    QTest::newRow("pellum") << QByteArray(R"({"last_provider":"pellum"})")
                            << std::optional(BusinessProviderCode::pellum);
    QTest::newRow("dovetta, other members ignored")
        << QByteArray(R"({"x":1,"last_provider":"dovetta"})") << std::optional(BusinessProviderCode::dovetta);
    // The name has to match exactly: neither case nor surrounding spaces are evened out.
    QTest::newRow("upper case") << QByteArray(R"({"last_provider":"CRM"})") << none;
    QTest::newRow("padded") << QByteArray(R"({"last_provider":" crm"})") << none;
    QTest::newRow("unknown provider") << QByteArray(R"({"last_provider":"garment"})") << none;
    QTest::newRow("empty text") << QByteArray(R"({"last_provider":""})") << none;
    QTest::newRow("number") << QByteArray(R"({"last_provider":2})") << none;
    QTest::newRow("member missing") << QByteArray(R"({})") << none;
    QTest::newRow("array") << QByteArray(R"(["crm"])") << none;
    // The raw string ends at the first parenthesis followed by a quote, so this content has no
    // closing brace.
    QTest::newRow("not JSON") << QByteArray(R"({"last_provider":"crm")") << none;
    QTest::newRow("empty file") << QByteArray() << none;
    // The byte 0xFF cannot occur in UTF-8. A decoder that dropped it would leave the valid name
    // crm, and this row would then fail.
    QTest::newRow("broken UTF-8") << QByteArray("{\"last_provider\":\"crm\xff\"}") << none;
}

// Whatever the file holds, loading leaves it as it was.
void TestProviderSelectionStore::loadReadsOnlyAKnownProvider()
{
    QFETCH(QByteArray, content);
    QFETCH(std::optional<BusinessProviderCode>, expected);
    QTemporaryDir documents;
    const QString path = documents.path() + "/vandrel_provider_selection.json";
    writeFile(path, content);
    const ProviderSelectionStore store(documents.path());
    QCOMPARE(store.filePath(), path);
    QCOMPARE(store.load(), expected);
    QCOMPARE(fileBytes(path), content);
}

void TestProviderSelectionStore::somethingElseThanAFileReadsAsNoChoice_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("a FIFO") << true;
    QTest::newRow("a folder") << false;
}

// Read at start on the UI thread: a FIFO there, with no writer, must not hold the start up.
void TestProviderSelectionStore::somethingElseThanAFileReadsAsNoChoice()
{
    QFETCH(bool, fifo);
    QTemporaryDir documents;
    const QString path = documents.path() + "/vandrel_provider_selection.json";
    // mkfifo() takes the path in the file system's own encoding, hence encodeName(); it returns 0
    // on success.
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));
    ProviderSelectionStore store(documents.path());
    QCOMPARE(store.load(), std::nullopt);
    // The next choice the user makes replaces the FIFO.
    if (!fifo)
        return;
    awaitTask(store.save(BusinessProviderCode::pellum));
    // The FIFO read as no choice above, so getting pellum back shows that something readable now
    // stands at the path.
    QCOMPARE(store.load(), std::optional(BusinessProviderCode::pellum));
}

void TestProviderSelectionStore::saveCreatesTheDirectoryAndTheLastSaveWins()
{
    QTemporaryDir root;
    // Two levels, support and documents, are missing here. load() must cope with that and give no
    // choice, and save() has to create both.
    const QString documents = root.path() + "/support/documents";
    ProviderSelectionStore store(documents);
    QCOMPARE(store.load(), std::optional<BusinessProviderCode>());

    // A QCoro task starts running when it is called, so both saves are under way before either is
    // awaited. Awaiting them in reverse shows that the order of the calls decides, not the order
    // of the awaits: crm is saved first, dovetta second, and dovetta stays.
    QCoro::Task<> first = store.save(BusinessProviderCode::crm);
    QCoro::Task<> second = store.save(BusinessProviderCode::dovetta);
    awaitTask(std::move(second));
    awaitTask(std::move(first));
    QCOMPARE(fileBytes(documents + "/vandrel_provider_selection.json"),
             QByteArray(R"({"last_provider":"dovetta"})"));
    QCOMPARE(store.load(), std::optional(BusinessProviderCode::dovetta));
    // No temporary sibling is left beside it.
    QCOMPARE(QDir(documents).entryList(QDir::Files | QDir::Hidden),
             QStringList{"vandrel_provider_selection.json"});

    // A new store over the same directory (the next run) reads the choice.
    QCOMPARE(ProviderSelectionStore(documents).load(), std::optional(BusinessProviderCode::dovetta));
}

void TestProviderSelectionStore::aFailedSaveCompletesNormally()
{
    QTemporaryDir root;
    // The documents "directory" is a file, so it cannot be created.
    const QString blocked = root.path() + "/documents";
    writeFile(blocked, "x");
    ProviderSelectionStore store(blocked);
    // The task carries no result, so a failed save shows only in what follows: load() still gives
    // no choice and the blocking file keeps its single byte.
    awaitTask(store.save(BusinessProviderCode::pellum));
    QCOMPARE(store.load(), std::optional<BusinessProviderCode>());
    QCOMPARE(fileBytes(blocked), QByteArray("x"));

    // Braces are needed: with parentheses this line would declare a function. An empty directory
    // gives an empty path, not the file name under the root, and saving and loading then do
    // nothing visible.
    ProviderSelectionStore nowhere{QString()};
    QCOMPARE(nowhere.filePath(), QString());
    awaitTask(nowhere.save(BusinessProviderCode::pellum));
    QCOMPARE(nowhere.load(), std::optional<BusinessProviderCode>());
}

void TestProviderSelectionStore::aSaveLeavesTheUiThreadFree()
{
    VERIFY_UI_THREAD_STAYS_FREE([](UiThreadWindow& window) {
        QTemporaryDir documents;
        ProviderSelectionStore store(documents.path());
        // The window spans the save alone; making the directory before it and the synchronous
        // load() after it stay outside.
        window.open();
        awaitTask(store.save(BusinessProviderCode::pellum));
        window.close();
        QCOMPARE(store.load(), std::optional(BusinessProviderCode::pellum));
    });
}

void TestProviderSelectionStore::defaultLocationIsTheDocumentsDirectory()
{
    QTemporaryDir root;
    // The override has to be set before the store is built and before documents() is asked, so
    // that both use the temporary root.
    AppPaths::setRootOverride(root.path());
    ProviderSelectionStore store;
    const QString expected = AppPaths::documents() + "/vandrel_provider_selection.json";
    QCOMPARE(store.filePath(), expected);
    awaitTask(store.save(BusinessProviderCode::crm));
    // expected already holds the full path, so the file can still be checked after the override is
    // reset.
    AppPaths::setRootOverride(QString());
    QCOMPARE(fileBytes(expected), QByteArray(R"({"last_provider":"crm"})"));
}

void TestProviderSelectionStore::mockStoreIsRefusedForCrm()
{
    try {
        ProviderMockSessionStore store(BusinessProviderCode::crm, std::make_shared<InMemorySecureStorage>());
        // Reached only when the constructor returns normally.
        QFAIL("a mock session store was made for CRM");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), QStringLiteral("providerCode"));
        QCOMPARE(error.message(), QStringLiteral("mock session storage supports dovetta and pellum only"));
    }
}

void TestProviderSelectionStore::mockClearDeletesOnlyItsProvidersEntry_data()
{
    QTest::addColumn<BusinessProviderCode>("provider");
    QTest::addColumn<QString>("key");
    // The middle part of a mock key is not the provider's code: pellum is stored under wholesale
    // and dovetta under shop_diary.
    QTest::newRow("pellum") << BusinessProviderCode::pellum
                            << QStringLiteral("vandrel:session:wholesale:mock_session_json");
    QTest::newRow("dovetta") << BusinessProviderCode::dovetta
                             << QStringLiteral("vandrel:session:shop_diary:mock_session_json");
}

void TestProviderSelectionStore::mockClearDeletesOnlyItsProvidersEntry()
{
    QFETCH(BusinessProviderCode, provider);
    QFETCH(QString, key);
    auto storage = std::make_shared<InMemorySecureStorage>();
    // Both mock entries and both providers' session_json entries, so that a removal reaching too
    // far shows up.
    const QStringList everyKey{"vandrel:session:wholesale:mock_session_json",
                               "vandrel:session:shop_diary:mock_session_json",
                               "vandrel:session:pellum:session_json", "vandrel:session:dovetta:session_json"};
    for (const QString& stored : everyKey)
        storage->setValue(stored, QStringLiteral("{}"));

    ProviderMockSessionStore store(provider, storage);
    QCOMPARE(store.storageKey(), key);
    // Just one removal fails: the first clear() reports false and leaves the entry, and the
    // second, on the same store, succeeds.
    storage->failNextRemoves(1, SecureStorageException::Kind::unavailable);
    QVERIFY(!awaitTask(store.clear()));
    QVERIFY(storage->contains(key));
    QVERIFY(awaitTask(store.clear()));

    QStringList remaining = everyKey;
    remaining.removeOne(key);
    // List comparison depends on order, so the expected keys are sorted to match keys().
    remaining.sort();
    QCOMPARE(storage->entries().keys(), remaining);
}

// This main gives the tests a QCoreApplication, and so an event loop, without any GUI. The moc
// file is included at the end because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_GUILESS_MAIN(TestProviderSelectionStore)
#include "test_metatypes.h"
#include "tst_provider_selection_store.moc"
