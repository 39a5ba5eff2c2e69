/*
 * Checks where the credential store finds the Praxen hub credential of a staff id, which
 * candidates it passes over, and which installation id ends up in the result. A test builds a
 * fresh fixture, plants files or records, awaits one of the store's tasks, and compares the
 * credential with what the in-memory storage holds and which operations it lists. The random
 * source is predictable, so an expected id can be written out exactly. Files and folder lookups
 * have to be set up before a task starts, because a bootstrap reads them while it runs.
 */
#include "state/session/praxen_hub_credential_store.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "in_memory_secure_storage.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

const QString kStaff = QStringLiteral("42");
const QString kStaffKey = QStringLiteral("vandrel:praxen-hub:crm:staff:42");
const QString kInstanceKey = QStringLiteral("vandrel:praxen-hub:crm:installation_instance_id");
const QString kHub = QStringLiteral("wss://praxen.example.com/ws");
const QString kSecretToken = QStringLiteral("tok-secret-8c1f");

// Content of a bootstrap file in the current shape. Its instance_id must not reach a credential: a
// bootstrap replaces it with the installation's own id, which begins with "vandrel-". The staff id
// is a parameter so that a test can plant a file belonging to somebody else.
QByteArray currentFile(const char* clientId, const QString& staffId = kStaff)
{
    const Json json = {
        {"hub_url", kHub.toStdString()},    {"client_id", clientId}, {"token", kSecretToken.toStdString()},
        {"instance_id", "helper-instance"}, {"user_id", "u-9"},      {"staff_id", staffId.toStdString()}};
    return QByteArray::fromStdString(json.dump());
}

// The legacy shape has base_url in place of hub_url and no instance_id. A credential made from it
// is expected to carry builtInPraxenHubUrl(), not the old address given here.
QByteArray legacyFile(const char* clientId)
{
    const Json json = {{"base_url", "https://old.example.com"}, {"client_id", clientId},
                       {"token", kSecretToken.toStdString()},   {"user_id", "u-9"},
                       {"staff_id", kStaff.toStdString()},      {"identity_path", nullptr}};
    return QByteArray::fromStdString(json.dump());
}

// Twenty-four bytes of `fill`, as the installation id's random source hands them out.
QString hexOf(char fill) { return QString::fromLatin1(QByteArray(24, fill).toHex()); }

// A store over in-memory storage, a scratch application-support folder and home directory, and
// a random source that counts its calls and gives 0x01 bytes, then 0x02, ...
struct PraxenStoreFixture {
    // Declared first because appSupport and home are initialised from its path, and members are
    // initialised in order of declaration. The folder is removed with the fixture, so nothing
    // planted here survives a test.
    QTemporaryDir scratch;
    QString appSupport = scratch.filePath(QStringLiteral("support"));
    QString home = scratch.filePath(QStringLiteral("home"));
    std::shared_ptr<int> randomCalls = std::make_shared<int>(0);
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::unique_ptr<PraxenHubCredentialStore> store;

    PraxenStoreFixture()
    {
        QDir().mkpath(appSupport);
        QDir().mkpath(home);
        // The folder lookups read the fixture's members at the time of the call, so a test may
        // change appSupport or home after construction. They capture this, so the fixture must
        // stay where it is and outlive any running task; the random source holds its counter by
        // itself.
        store = std::make_unique<PraxenHubCredentialStore>(
            storage, PraxenHubCredentialStore::Environment{
                         .applicationSupport = [this] { return appSupport; },
                         .home = [this] { return home; },
                         .randomBytes =
                             [calls = randomCalls](int count) { return QByteArray(count, char(++*calls)); }});
    }

    QString appSupportFile() const { return appSupport + QStringLiteral("/praxen-hub/config.json"); }
    QString homeFile() const { return home + QStringLiteral("/.lumadeck/praxen-hub/config.json"); }
    QString legacyHomeFile() const { return home + QStringLiteral("/.lumadeck/praxen/config.json"); }

    // The mode is set with chmod after writing, so the process's umask cannot change what the
    // store sees. By default a failing QVERIFY or QCOMPARE leaves only this helper; the failure is
    // recorded, but the calling test goes on.
    static void write(const QString& path, const QByteArray& bytes, mode_t mode = 0600)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QCOMPARE(::chmod(path.toLocal8Bit().constData(), mode), 0);
    }

    // Puts the record straight into storage, as an earlier save would have left it. The fixture's
    // random source cannot produce the instance id "vandrel-stored", so a test can tell a record
    // that was read from a credential made anew.
    void storeRecord(const char* clientId) const
    {
        storage->setValue(kStaffKey, praxenHubCredentialRecordText(PraxenHubCredential::create(
                                         kHub, QString::fromLatin1(clientId), kSecretToken,
                                         QStringLiteral("vandrel-stored"), kStaff)));
    }
};

bool logMentions(const QString& text)
{
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace

// Each _data function supplies the rows for the test of the same name, and Qt Test runs init() and
// cleanup() around every row, so no row sees another's fixture or log lines.
class TestPraxenHubCredentialStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Log::resetForTesting(); }
    void cleanup()
    {
        drainEvents();
        // Whatever a test did, the token never reached a log line.
        QVERIFY(!logMentions(kSecretToken));
    }
    void locationsAreTriedInOrder_data();
    void locationsAreTriedInOrder();
    void applicationSupportIsUsedOnlyWhenAbsolute_data();
    void applicationSupportIsUsedOnlyWhenAbsolute();
    void homeBootstrapPaths_data();
    void homeBootstrapPaths();
    void aFailedSaveStillGivesTheBootstrapCredential();
    void twoConcurrentBootstrapsMakeOneInstanceId();
    void ticketCredentialCarriesTheInstallationId();
    void ticketCredentialFallsBackToAnIdForThisRun_data();
    void ticketCredentialFallsBackToAnIdForThisRun();
    void ticketTokenRules_data();
    void ticketTokenRules();
    void loadTakesOnlyAUsableRecordOfThatStaffId_data();
    void loadTakesOnlyAUsableRecordOfThatStaffId();
    void anInvalidStaffIdFailsBeforeAnythingIsTouched();
};

void TestPraxenHubCredentialStore::locationsAreTriedInOrder_data()
{
    QTest::addColumn<int>("appSupportMode"); // 0: no file there
    QTest::addColumn<QString>("appSupportStaffId");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("homeFile");
    QTest::addColumn<bool>("legacyHomeFile");
    QTest::addColumn<QString>("expected"); // client id of the winner, empty for none

    QTest::newRow("application support wins over a stored record")
        << 0600 << kStaff << true << true << true << "app-support";
    QTest::newRow("a stored record wins over the home files")
        << 0 << kStaff << true << true << true << "stored";
    // This file differs from the first row's only in being readable by group and others, so the
    // mode alone makes the store go on to the record.
    QTest::newRow("a 0644 file in application support is passed over")
        << 0644 << kStaff << true << true << true << "stored";
    QTest::newRow("a file of another staff id is passed over")
        << 0600 << "43" << false << true << true << "home";
    QTest::newRow("the current home file wins over the legacy one")
        << 0 << kStaff << false << true << true << "home";
    QTest::newRow("the legacy home file comes last") << 0 << kStaff << false << false << true << "legacy";
    QTest::newRow("nothing anywhere") << 0 << kStaff << false << false << false << "";
}

void TestPraxenHubCredentialStore::locationsAreTriedInOrder()
{
    QFETCH(int, appSupportMode);
    QFETCH(QString, appSupportStaffId);
    QFETCH(bool, stored);
    QFETCH(bool, homeFile);
    QFETCH(bool, legacyHomeFile);
    QFETCH(QString, expected);

    PraxenStoreFixture fixture;
    if (appSupportMode != 0)
        fixture.write(fixture.appSupportFile(), currentFile("app-support", appSupportStaffId),
                      mode_t(appSupportMode));
    if (stored)
        fixture.storeRecord("stored");
    if (homeFile)
        fixture.write(fixture.homeFile(), currentFile("home"));
    if (legacyHomeFile)
        fixture.write(fixture.legacyHomeFile(), legacyFile("legacy"));

    const std::optional<PraxenHubCredential> credential = awaitTask(fixture.store->loadOrBootstrap(kStaff));
    if (expected.isEmpty()) {
        QCOMPARE(credential, std::nullopt);
        QVERIFY(!fixture.storage->contains(kStaffKey));
        return;
    }
    QVERIFY(credential);
    QCOMPARE(credential->clientId(), expected);
    QCOMPARE(credential->token(), kSecretToken);
    QCOMPARE(credential->staffId(), kStaff);
    // Only the legacy file lacks a hub_url, so only its credential falls back to the built-in
    // address.
    QCOMPARE(credential->hubUrl(), expected == QLatin1String("legacy") ? builtInPraxenHubUrl() : kHub);
    if (expected == QLatin1String("stored")) {
        QCOMPARE(credential->instanceId(), QStringLiteral("vandrel-stored"));
        return;
    }
    // From a file: the installation's id (made now), never the file's, and kept for next time.
    QCOMPARE(credential->instanceId(), QStringLiteral("vandrel-") + hexOf(1));
    QCOMPARE(fixture.storage->value(kInstanceKey), std::optional<QString>(credential->instanceId()));
    // The credential is saved under the staff key even where a record was already there: in the
    // first row the app-support credential takes the place of the "stored" one.
    QCOMPARE(fixture.storage->value(kStaffKey),
             std::optional<QString>(praxenHubCredentialRecordText(*credential)));
    QCOMPARE(awaitTask(fixture.store->load(kStaff)), credential);
}

void TestPraxenHubCredentialStore::applicationSupportIsUsedOnlyWhenAbsolute_data()
{
    QTest::addColumn<QString>("lookup"); // "%1" stands for the absolute folder
    QTest::addColumn<bool>("used");
    QTest::newRow("absolute") << "%1" << true;
    QTest::newRow("absolute with blanks around it") << " %1\n" << true;
    QTest::newRow("relative") << "support" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPraxenHubCredentialStore::applicationSupportIsUsedOnlyWhenAbsolute()
{
    QFETCH(QString, lookup);
    QFETCH(bool, used);
    PraxenStoreFixture fixture;
    // Written before appSupport is changed below, since appSupportFile() is built from that
    // member. The stored record is what the store goes on to when the folder is refused.
    fixture.write(fixture.appSupportFile(), currentFile("app-support"));
    fixture.storeRecord("stored");
    // A relative folder would resolve against the working directory, which holds one too.
    const QString savedCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixture.scratch.path()));
    // In the relative row the lookup "support", seen from the scratch directory, names the very
    // folder that holds the file. Getting "stored" therefore shows that the path was refused, not
    // that the file was missing.
    fixture.appSupport = lookup.contains(QLatin1String("%1")) ? lookup.arg(fixture.appSupport) : lookup;

    const std::optional<PraxenHubCredential> credential = awaitTask(fixture.store->loadOrBootstrap(kStaff));
    // Restored before the checks, because a failing check returns at once and would leave the
    // process in a folder that is deleted with the fixture.
    QVERIFY(QDir::setCurrent(savedCurrent));
    QVERIFY(credential);
    QCOMPARE(credential->clientId(), used ? QStringLiteral("app-support") : QStringLiteral("stored"));
}

void TestPraxenHubCredentialStore::homeBootstrapPaths_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("absolute, trimmed") << " /home/mei\t"
                                       << QStringList{"/home/mei/.lumadeck/praxen-hub/config.json",
                                                      "/home/mei/.lumadeck/praxen/config.json"};
    QTest::newRow("relative") << "home/mei" << QStringList();
    QTest::newRow("blank") << "  " << QStringList();
    QTest::newRow("unset") << "" << QStringList();
}

void TestPraxenHubCredentialStore::homeBootstrapPaths()
{
    QFETCH(QString, home);
    QFETCH(QStringList, expected);
    PraxenStoreFixture fixture;
    fixture.home = home;
    QCOMPARE(fixture.store->defaultDesktopBootstrapPaths(), expected);
}

void TestPraxenHubCredentialStore::aFailedSaveStillGivesTheBootstrapCredential()
{
    PraxenStoreFixture fixture;
    fixture.write(fixture.homeFile(), currentFile("home"));
    // Storage fails for the staff key alone; the instance id can still be made and kept, which a
    // bootstrap needs.
    fixture.storage->failKey(kStaffKey);
    const std::optional<PraxenHubCredential> credential = awaitTask(fixture.store->loadOrBootstrap(kStaff));
    QVERIFY(credential);
    QCOMPARE(credential->clientId(), QStringLiteral("home"));
    QVERIFY(!fixture.storage->contains(kStaffKey));
    // The attempt is listed although it failed, so this separates a save that was tried from one
    // that was skipped.
    QVERIFY(fixture.storage->operations().contains("write:" + kStaffKey));
}

// Both bootstraps find no instance id at first; the instance-id step runs one at a time, so
// the second reads the id the first made instead of making (and writing) another.
void TestPraxenHubCredentialStore::twoConcurrentBootstrapsMakeOneInstanceId()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    PraxenStoreFixture fixture;
    // Without a delay the first bootstrap could finish its storage steps before the second reached
    // them, and the overlap would go untested.
    fixture.storage->setDelay(10ms);
    fixture.write(fixture.appSupportFile(), currentFile("app-support"));

    QCoro::Task<std::optional<PraxenHubCredential>> first = fixture.store->loadOrBootstrap(kStaff);
    QCoro::Task<std::optional<PraxenHubCredential>> second = fixture.store->loadOrBootstrap(kStaff);
    fixture.store.reset(); // the actions go on without the store object
    // The files are read on the thread pool, so the steps also wait for real time to pass.
    QVERIFY(waitFor([&] {
        clock.advance(10ms);
        FakeClock::settle();
        return first.isReady() && second.isReady();
    }));
    const std::optional<PraxenHubCredential> a = awaitTask(std::move(first));
    const std::optional<PraxenHubCredential> b = awaitTask(std::move(second));
    QVERIFY(a && b);
    // A second draw would have given hexOf(2), so the count, the matching ids and the single write
    // together show that the id was made once.
    QCOMPARE(*fixture.randomCalls, 1);
    QCOMPARE(a->instanceId(), QStringLiteral("vandrel-") + hexOf(1));
    QCOMPARE(b->instanceId(), a->instanceId());
    QCOMPARE(fixture.storage->operations().count("write:" + kInstanceKey), 1);
    QCOMPARE(fixture.storage->value(kInstanceKey), std::optional<QString>(a->instanceId()));
}

void TestPraxenHubCredentialStore::ticketCredentialCarriesTheInstallationId()
{
    PraxenStoreFixture fixture;
    const std::optional<PraxenHubCredential> credential =
        awaitTask(fixture.store->fromServiceTicket(kStaff, kSecretToken));
    QVERIFY(credential);
    QCOMPARE(credential->hubUrl(), builtInPraxenHubUrl());
    // The client id is derived from the staff id, "vandrel-staff-" followed by 42; the ticket
    // supplies only the token.
    QCOMPARE(credential->clientId(), QStringLiteral("vandrel-staff-42"));
    QCOMPARE(credential->token(), kSecretToken);
    QCOMPARE(credential->instanceId(), QStringLiteral("vandrel-") + hexOf(1));
    QCOMPARE(credential->staffId(), kStaff);
    // The id is written, read back and kept; the credential itself is not stored.
    QCOMPARE(fixture.storage->operations(),
             (QStringList{"read:" + kInstanceKey, "write:" + kInstanceKey, "read:" + kInstanceKey}));
    QCOMPARE(fixture.storage->entries().keys(), QStringList{kInstanceKey});

    // A later run (a new store over the same storage) names the same installation.
    PraxenHubCredentialStore nextRun(fixture.storage,
                                     {.randomBytes = [](int count) { return QByteArray(count, '\x7f'); }});
    // This store's random source would give 7f bytes, so an id made afresh would read
    // "vandrel-7f7f..." and fail the comparison. Its draws are not counted in randomCalls, which
    // covers the first store alone.
    QCOMPARE(awaitTask(nextRun.fromServiceTicket(kStaff, kSecretToken))->instanceId(),
             credential->instanceId());
    QCOMPARE(*fixture.randomCalls, 1);
}

void TestPraxenHubCredentialStore::ticketCredentialFallsBackToAnIdForThisRun_data()
{
    QTest::addColumn<int>("failure");
    QTest::newRow("storage unreadable") << 0;
    QTest::newRow("storage refuses the write") << 1;
    // The stored id is checked, not repaired: one leading blank or a length of 129 characters
    // makes it unusable, and the store neither trims nor shortens it.
    QTest::newRow("stored id is padded") << 2;
    QTest::newRow("stored id is too long") << 3;
}

void TestPraxenHubCredentialStore::ticketCredentialFallsBackToAnIdForThisRun()
{
    QFETCH(int, failure);
    PraxenStoreFixture fixture;
    switch (failure) {
    case 0:
        fixture.storage->failKey(kInstanceKey, SecureStorageException::Kind::unavailable);
        break;
    case 1:
        fixture.storage->failNextWrites(10, SecureStorageException::Kind::denied);
        break;
    case 2:
        fixture.storage->setValue(kInstanceKey, QStringLiteral(" vandrel-1"));
        break;
    case 3:
        fixture.storage->setValue(kInstanceKey, QString(129, QLatin1Char('i')));
        break;
    }

    const std::optional<PraxenHubCredential> first =
        awaitTask(fixture.store->fromServiceTicket(kStaff, kSecretToken));
    const std::optional<PraxenHubCredential> second =
        awaitTask(fixture.store->fromServiceTicket(QStringLiteral("7"), kSecretToken));
    QVERIFY(first && second);
    QVERIFY(first->instanceId().startsWith(QLatin1String("vandrel-ephemeral-")));
    // "vandrel-ephemeral-" is 18 characters and 24 random bytes make 48 hex digits, 66 in all.
    QCOMPARE(first->instanceId().size(), 18 + 48);
    QVERIFY(QRegularExpression(QStringLiteral("^vandrel-ephemeral-[0-9a-f]{48}$"))
                .match(first->instanceId())
                .hasMatch());
    // The fallback id belongs to the run, not to the staff id: 42 and 7 share it. Each draw from
    // the random source gives different bytes, so equal ids mean the first one was remembered.
    QCOMPARE(second->instanceId(), first->instanceId());
    QCOMPARE(second->clientId(), QStringLiteral("vandrel-staff-7"));

    // A bootstrap file needs the installation's own id: without one it gives nothing.
    fixture.write(fixture.homeFile(), currentFile("home"));
    QCOMPARE(awaitTask(fixture.store->loadOrBootstrap(kStaff)), std::nullopt);
}

void TestPraxenHubCredentialStore::ticketTokenRules_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "eyJhbGciOi.x-y_z" << true;
    // Both sides of the limit: 4096 characters pass and 4097 do not. These are ASCII, so
    // characters and bytes count the same.
    QTest::newRow("4096 bytes") << QString(4096, QLatin1Char('t')) << true;
    QTest::newRow("4097 bytes") << QString(4097, QLatin1Char('t')) << false;
    QTest::newRow("line break") << "eyJ\nabc" << false;
    QTest::newRow("trailing blank") << "eyJabc " << false;
    QTest::newRow("empty") << "" << false;
}

void TestPraxenHubCredentialStore::ticketTokenRules()
{
    QFETCH(QString, token);
    QFETCH(bool, accepted);
    PraxenStoreFixture fixture;
    const std::optional<PraxenHubCredential> credential =
        awaitTask(fixture.store->fromServiceTicket(kStaff, token));
    // A refused token gives an empty result and a log line with the reason; a bad staff id, by
    // contrast, throws FormatError.
    QCOMPARE(credential.has_value(), accepted);
    if (accepted)
        QCOMPARE(credential->token(), token);
    else
        QVERIFY(logMentions(QStringLiteral("ticket credential refused: invalid token")));
}

void TestPraxenHubCredentialStore::loadTakesOnlyAUsableRecordOfThatStaffId_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<bool>("usable");
    const auto recordOf = [](const QString& staffId) {
        return praxenHubCredentialRecordText(PraxenHubCredential::create(
            kHub, QStringLiteral("c"), kSecretToken, QStringLiteral("i"), staffId));
    };
    QTest::newRow("its own record") << recordOf(kStaff) << false << true;
    // The staff id inside the record has to match the one asked for, not merely the key it was
    // found under.
    QTest::newRow("another staff id's record under its key")
        << recordOf(QStringLiteral("43")) << false << false;
    QTest::newRow("not JSON") << "{" << false << false;
    QTest::newRow("storage refuses the read") << recordOf(kStaff) << true << false;
}

void TestPraxenHubCredentialStore::loadTakesOnlyAUsableRecordOfThatStaffId()
{
    QFETCH(QString, stored);
    QFETCH(bool, readFails);
    QFETCH(bool, usable);
    PraxenStoreFixture fixture;
    fixture.storage->setValue(kStaffKey, stored);
    // One refused read is enough to lose the credential: load() gives an empty result instead of
    // passing the storage error on.
    if (readFails)
        fixture.storage->failNextReads(1, SecureStorageException::Kind::denied);
    const std::optional<PraxenHubCredential> credential = awaitTask(fixture.store->load(kStaff));
    QCOMPARE(credential.has_value(), usable);
    if (usable)
        QCOMPARE(praxenHubCredentialRecordText(*credential), stored);
    // Nothing here deletes a stored record.
    QCOMPARE(fixture.storage->value(kStaffKey), std::optional<QString>(stored));
}

void TestPraxenHubCredentialStore::anInvalidStaffIdFailsBeforeAnythingIsTouched()
{
    PraxenStoreFixture fixture;
    // The file carries the same malformed id, so a store that compared before validating would
    // find a match and return it.
    fixture.write(fixture.appSupportFile(), currentFile("app-support", QStringLiteral("042")));
    // The argument is evaluated before the try begins, so the error has to be carried by the task
    // and surface when it is awaited, not be thrown by the call itself. Finishing normally counts
    // as a failure.
    const auto expectInvalid = [](auto task) {
        try {
            awaitTask(std::move(task));
        } catch (const FormatError& error) {
            return error.message() == QLatin1String("invalid staffId");
        }
        return false;
    };
    QVERIFY(expectInvalid(fixture.store->loadOrBootstrap(QStringLiteral("042"))));
    QVERIFY(expectInvalid(fixture.store->fromServiceTicket(QStringLiteral("042"), kSecretToken)));
    QVERIFY(expectInvalid(fixture.store->load(QStringLiteral("4 2"))));
    QVERIFY(expectInvalid(fixture.store->loadOrBootstrap(QString(33, QLatin1Char('1')))));
    QVERIFY(fixture.storage->operations().isEmpty());
}

QTEST_GUILESS_MAIN(TestPraxenHubCredentialStore)
#include "tst_praxen_hub_credential_store.moc"
