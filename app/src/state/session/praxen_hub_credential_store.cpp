/*
 * Finds or builds the Praxen Hub credential of a staff id, from a bootstrap file, from secure
 * storage or around a ticket's token. The public methods pass the shared State to static
 * functions, which work on it and not on the store object. Bootstrap files are read on the thread
 * pool, outside the chain; credential reads, credential writes and the instance-id step go through
 * State's SerialChain. A credential built from a file or a ticket first needs an instance id, and
 * one built from a file is then queued for saving.
 */
#include "state/session/praxen_hub_credential_store.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/serial_chain.h"
#include "base/platform/thread_pool.h"
#include "records/hub/private_config_file.h"

#include <QList>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cstring>
#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kPraxenStoreTag = QStringLiteral("praxen");
constexpr int kPraxenRandomIdBytes = 24;
// Limit for an id read back from storage. The ids made here stay well inside it: the prefix
// "vandrel-" and 48 hex digits come to 56 bytes.
constexpr qsizetype kPraxenStoredInstanceIdMaxBytes = 128;

QByteArray praxenSystemRandomBytes(int count)
{
    // Rounds up to whole 32-bit words: 24 bytes take 6 words, 5 bytes would take 2. The copy below
    // takes just `count` bytes, so surplus random bytes are dropped.
    QList<quint32> words((count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(count, Qt::Uninitialized);
    std::memcpy(bytes.data(), words.constData(), size_t(count));
    return bytes;
}

QString praxenRandomHex(const PraxenHubCredentialStore::RandomBytes& randomBytes)
{
    return QString::fromLatin1(randomBytes(kPraxenRandomIdBytes).toHex());
}

// The file's place without the home directory in front, for log lines.
QString praxenBootstrapLabel(const QString& path) { return path.section(QLatin1Char('/'), -2); }

// Trims the path and accepts it only when absolute and without a NUL character; otherwise the
// result is empty, which callers take as "skip this place". A relative path would depend on the
// working directory of the process.
QString usablePraxenDirectory(const QString& directory)
{
    const QString trimmed = directory.trimmed();
    if (trimmed.isEmpty() || !trimmed.startsWith(QLatin1Char('/')) || trimmed.contains(QChar(0)))
        return {};
    return trimmed;
}

} // namespace

// Held by shared_ptr so that a coroutine still waiting keeps the storage, the lookups and the
// chain alive after the store is destroyed.
struct PraxenHubCredentialStore::State {
    std::shared_ptr<SecureStorage> storage;
    Environment environment;
    SerialChain chain;
    // Made once, the first time the installation's id cannot be had, and kept for the store's
    // life so that every ticket credential of this run names the same instance.
    std::optional<QString> ephemeralInstanceId;
};

PraxenHubCredentialStore::PraxenHubCredentialStore(std::shared_ptr<SecureStorage> storage,
                                                   Environment environment)
    : m_state(std::make_shared<State>())
{
    // Each lookup gets its default separately, so a caller may replace just one. After this none
    // of the three is empty, and the code below calls them without a test.
    if (!environment.applicationSupport)
        environment.applicationSupport = [] { return AppPaths::applicationSupport(); };
    if (!environment.home)
        environment.home = [] { return qEnvironmentVariable("HOME"); };
    if (!environment.randomBytes)
        environment.randomBytes = praxenSystemRandomBytes;
    m_state->storage = std::move(storage);
    m_state->environment = std::move(environment);
}

PraxenHubCredentialStore::~PraxenHubCredentialStore() = default;

// Not a coroutine itself: the frame that waits belongs to the static function and owns a copy of
// m_state, so it holds no `this` that could dangle.
QCoro::Task<std::optional<PraxenHubCredential>> PraxenHubCredentialStore::loadOrBootstrap(QString staffId)
{
    return loadOrBootstrapIn(m_state, std::move(staffId));
}

QCoro::Task<std::optional<PraxenHubCredential>> PraxenHubCredentialStore::fromServiceTicket(QString staffId,
                                                                                            QString token)
{
    return fromServiceTicketIn(m_state, std::move(staffId), std::move(token));
}

QCoro::Task<std::optional<PraxenHubCredential>> PraxenHubCredentialStore::load(QString staffId)
{
    return loadQueued(m_state, std::move(staffId));
}

QCoro::Task<bool> PraxenHubCredentialStore::save(PraxenHubCredential credential)
{
    // Passing a plain reference is enough here, because saveQueued uses State before it returns
    // and its queued action has its own copies.
    return saveQueued(*m_state, std::move(credential));
}

QStringList PraxenHubCredentialStore::defaultDesktopBootstrapPaths() const
{
    return homeBootstrapPaths(*m_state);
}

std::optional<QString> PraxenHubCredentialStore::bootstrapPathInApplicationSupport(const State& state)
{
    const QString directory = usablePraxenDirectory(state.environment.applicationSupport());
    if (directory.isEmpty())
        return std::nullopt;
    return directory + QStringLiteral("/praxen-hub/config.json");
}

// The order is the search order, current file before legacy file. The ending of the second path
// also selects the decoder in loadDesktopBootstrap, so the two must be changed together.
QStringList PraxenHubCredentialStore::homeBootstrapPaths(const State& state)
{
    const QString home = usablePraxenDirectory(state.environment.home());
    if (home.isEmpty())
        return {};
    return {home + QStringLiteral("/.lumadeck/praxen-hub/config.json"),
            home + QStringLiteral("/.lumadeck/praxen/config.json")};
}

QCoro::Task<std::optional<PraxenHubCredential>>
PraxenHubCredentialStore::loadOrBootstrapIn(std::shared_ptr<State> state, QString staffId)
{
    // Checked before anything else, so a malformed id reaches neither a bootstrap file nor a
    // storage key.
    requirePraxenStaffId(staffId);
    // A file in application support is put there on purpose for this installation, so it
    // replaces what was stored; the home-directory files only fill in when nothing is stored.
    if (const std::optional<QString> path = bootstrapPathInApplicationSupport(*state)) {
        if (std::optional<PraxenHubCredential> fromFile =
                co_await loadDesktopBootstrap(state, *path, staffId)) {
            // The result is ignored on purpose: writeRecord has logged a failure, and the
            // credential from the file is usable without being stored.
            co_await saveQueued(*state, *fromFile);
            co_return fromFile;
        }
    }
    // A stored record that cannot be read or decoded also gives none here. The search then goes on
    // to the home files, and a credential found there is saved under the same key, over the
    // unusable record.
    if (std::optional<PraxenHubCredential> stored = co_await loadQueued(state, staffId))
        co_return stored;
    for (const QString& path : homeBootstrapPaths(*state)) {
        if (std::optional<PraxenHubCredential> fromFile =
                co_await loadDesktopBootstrap(state, path, staffId)) {
            co_await saveQueued(*state, *fromFile);
            co_return fromFile;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PraxenHubCredential>>
PraxenHubCredentialStore::loadDesktopBootstrap(std::shared_ptr<State> state, QString path, QString staffId)
{
    const QString label = praxenBootstrapLabel(path);
    // The file's checks and read wait for the disk, so they run on the thread pool. The task is
    // made outside the co_await: GCC 12 destroys a lambda temporary inside one twice.
    QCoro::Task<PrivateConfigFile::Result> read =
        runOnThreadPool([path] { return PrivateConfigFile::read(path); });
    const PrivateConfigFile::Result file = co_await std::move(read);
    // An absent file is the ordinary case and stays out of the log; a file that exists but was
    // rejected is logged with its reason.
    if (file.status == PrivateConfigFile::Status::missing)
        co_return std::nullopt;
    if (file.status == PrivateConfigFile::Status::rejected) {
        Log::w(kPraxenStoreTag, QStringLiteral("bootstrap file %1 ignored: %2").arg(label, file.reason));
        co_return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end of the file an error; otherwise the decoder
    // would keep it, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString. With `auto` the result would stay lazy and
    // hasError() below would be asked too early.
    const QString text = decoder.decode(file.bytes);
    if (decoder.hasError()) {
        Log::w(kPraxenStoreTag, QStringLiteral("bootstrap file %1 ignored: not UTF-8").arg(label));
        co_return std::nullopt;
    }

    // Asked for only once there is readable text, so a missing file never causes an id to be made.
    // Both decoders need the id, so it comes before the format check.
    const std::optional<QString> instanceId = co_await stableInstanceIdQueued(*state);
    // No ephemeral id is used here, unlike in fromServiceTicketIn: the caller stores this
    // credential, and an id meant for one run would outlive that run.
    if (!instanceId) {
        Log::w(kPraxenStoreTag,
               QStringLiteral("bootstrap file %1 ignored: no installation instance id").arg(label));
        co_return std::nullopt;
    }
    QString problem;
    // The leading slash matters: ".../praxen-hub/config.json" does not match,
    // ".../.lumadeck/praxen/config.json" does. The application support file therefore uses the
    // current format.
    const bool legacy = path.endsWith(QLatin1String("/praxen/config.json"));
    std::optional<PraxenHubCredential> credential =
        legacy ? decodeLegacyPraxenConfig(text, staffId, *instanceId, &problem)
               : decodePraxenHubBootstrapConfig(text, staffId, *instanceId, &problem);
    if (!credential)
        Log::w(kPraxenStoreTag, QStringLiteral("bootstrap file %1 ignored: %2").arg(label, problem));
    co_return credential;
}

QCoro::Task<std::optional<PraxenHubCredential>>
PraxenHubCredentialStore::fromServiceTicketIn(std::shared_ptr<State> state, QString staffId, QString token)
{
    requirePraxenStaffId(staffId);
    // Storage is asked on each call, even after an ephemeral id was made; that one serves only
    // while no stable id can be had.
    std::optional<QString> instanceId = co_await stableInstanceIdQueued(*state);
    if (!instanceId) {
        // There is no co_await between this test and the assignment, so ticket runs interleaving
        // on one thread cannot each make an id.
        if (!state->ephemeralInstanceId) {
            state->ephemeralInstanceId =
                QStringLiteral("vandrel-ephemeral-") + praxenRandomHex(state->environment.randomBytes);
            Log::w(kPraxenStoreTag, QStringLiteral("no installation instance id: using one for this run"));
        }
        instanceId = state->ephemeralInstanceId;
    }
    // A token that breaks the credential's rules raises FormatError, which becomes a log line and
    // an empty result. Other exceptions are not caught here.
    try {
        co_return PraxenHubCredential::create(
            builtInPraxenHubUrl(), QStringLiteral("vandrel-staff-") + staffId, token, *instanceId, staffId);
    } catch (const FormatError& error) {
        Log::w(kPraxenStoreTag, QStringLiteral("ticket credential refused: ") + error.message());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PraxenHubCredential>>
PraxenHubCredentialStore::loadQueued(std::shared_ptr<State> state, QString staffId)
{
    // This being a coroutine, the FormatError of a malformed id arrives when the task is awaited,
    // not out of the call to load().
    requirePraxenStaffId(staffId);
    co_return co_await queueRecordRead(*state, staffId);
}

// The three queued actions take copies of what they use, so they run even when the store has
// gone by the time their turn comes.
QCoro::Task<std::optional<PraxenHubCredential>> PraxenHubCredentialStore::queueRecordRead(State& state,
                                                                                          QString staffId)
{
    // readRecord takes its arguments by value, so its frame does not depend on the captures of
    // this lambda once it is suspended.
    return state.chain.run<std::optional<PraxenHubCredential>>(
        [storage = state.storage, staffId = std::move(staffId)] { return readRecord(storage, staffId); });
}

QCoro::Task<bool> PraxenHubCredentialStore::saveQueued(State& state, PraxenHubCredential credential)
{
    return state.chain.run<bool>([storage = state.storage, credential = std::move(credential)] {
        return writeRecord(storage, credential);
    });
}

QCoro::Task<std::optional<QString>> PraxenHubCredentialStore::stableInstanceIdQueued(State& state)
{
    // Reading, making and checking the id form one action of the chain. Split into several, two
    // callers could both find no id and each write a different one.
    return state.chain.run<std::optional<QString>>(
        [storage = state.storage, randomBytes = state.environment.randomBytes] {
            return stableInstanceId(storage, randomBytes);
        });
}

QCoro::Task<std::optional<PraxenHubCredential>>
PraxenHubCredentialStore::readRecord(std::shared_ptr<SecureStorage> storage, QString staffId)
{
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(storageKeyFor(staffId));
    } catch (...) {
        Log::w(kPraxenStoreTag, QStringLiteral("stored credential not read: ")
                                    + describeSecureStorageFailure(std::current_exception()));
        co_return std::nullopt;
    }
    if (!stored)
        co_return std::nullopt;
    std::optional<PraxenHubCredential> credential = decodePraxenHubCredentialRecord(*stored);
    // The record names its own staff id, and one that differs from the key's is refused, so no
    // caller gets another person's credential. The entry is left in storage.
    if (!credential || credential->staffId() != staffId) {
        Log::w(kPraxenStoreTag, QStringLiteral("stored credential is unusable"));
        co_return std::nullopt;
    }
    co_return credential;
}

QCoro::Task<bool> PraxenHubCredentialStore::writeRecord(std::shared_ptr<SecureStorage> storage,
                                                        PraxenHubCredential credential)
{
    try {
        // The key comes from the credential itself, so key and record agree, as readRecord
        // demands. There is no read-back: true means that the write did not throw.
        co_await storage->write(storageKeyFor(credential.staffId()),
                                praxenHubCredentialRecordText(credential));
    } catch (...) {
        Log::w(kPraxenStoreTag, QStringLiteral("credential not saved: ")
                                    + describeSecureStorageFailure(std::current_exception()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QString>>
PraxenHubCredentialStore::stableInstanceId(std::shared_ptr<SecureStorage> storage, RandomBytes randomBytes)
{
    try {
        const std::optional<QString> stored = co_await storage->read(kInstanceIdKey);
        if (stored) {
            // An unusable stored id is not replaced. The entry stays as it is, and each call gives
            // none until it changes.
            try {
                requirePraxenOpaque(*stored, "instanceId", kPraxenStoredInstanceIdMaxBytes);
            } catch (const FormatError&) {
                Log::w(kPraxenStoreTag, QStringLiteral("stored installation instance id is unusable"));
                co_return std::nullopt;
            }
            co_return stored;
        }
        const QString made = QStringLiteral("vandrel-") + praxenRandomHex(randomBytes);
        co_await storage->write(kInstanceIdKey, made);
        const std::optional<QString> readBack = co_await storage->read(kInstanceIdKey);
        // An id is handed out only when storage returns exactly what was written; an absent entry
        // also compares unequal. If a write were silently lost, the next run would make a
        // different id.
        if (readBack != made) {
            Log::w(kPraxenStoreTag, QStringLiteral("installation instance id did not read back"));
            co_return std::nullopt;
        }
        // Catches failures of both reads, of the write and of the random source alike; all of them
        // end in the empty result below.
        co_return made;
    } catch (...) {
        Log::w(kPraxenStoreTag, QStringLiteral("installation instance id not kept: ")
                                    + describeSecureStorageFailure(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace vandrel
