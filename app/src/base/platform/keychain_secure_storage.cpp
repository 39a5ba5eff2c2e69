#include "base/platform/keychain_secure_storage.h"

#include "base/log/log.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QScopedPointer>

#include <qt6keychain/keychain.h>

#include <atomic>

namespace vandrel {

namespace {

using Kind = SecureStorageException::Kind;

enum class Operation { read, write, remove };

const char* operationName(Operation operation)
{
    switch (operation) {
    case Operation::read:
        return "read";
    case Operation::write:
        return "write";
    case Operation::remove:
        break;
    }
    return "remove";
}

// Names under which a secret store can answer on the session bus: the Secret Service
// itself and the KWallet daemons that qtkeychain talks to directly.
const char* const kSecretServiceNames[] = {
    "org.freedesktop.secrets",
    "org.kde.kwalletd6",
    "org.kde.kwalletd5",
    "org.kde.kwalletd",
};

// A bus that does not answer within this much is as good as none; the probe runs only after
// a failure, so it never delays a working storage.
constexpr int kProbeTimeoutMs = 2000;

QDBusMessage busCall(const QDBusConnection& bus, const char* method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kProbeTimeoutMs);
}

// Whether any secret store runs on, or can be started from, the session bus. qtkeychain
// reports a missing Secret Service as a generic error, so this tells "nobody there" from a
// store that failed.
bool secretServiceReachable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    for (const char* name : kSecretServiceNames) {
        const QDBusMessage reply = busCall(bus, "NameHasOwner", {QString::fromLatin1(name)});
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool())
            return true;
    }
    const QDBusMessage activatable = busCall(bus, "ListActivatableNames", {});
    if (activatable.type() != QDBusMessage::ReplyMessage)
        return false;
    const QStringList names = activatable.arguments().value(0).toStringList();
    for (const char* name : kSecretServiceNames) {
        if (names.contains(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

std::atomic<bool> g_unavailableWarned = false;

void warnUnavailableOnce()
{
    if (g_unavailableWarned.exchange(true))
        return;
    Log::w(QStringLiteral("keychain"),
           QStringLiteral("no Secret Service answers: secrets are not persisted in this run"));
}

Kind classify(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return Kind::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Kind::unavailable;
    case QKeychain::OtherError:
        return secretServiceReachable() ? Kind::other : Kind::unavailable;
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
    case QKeychain::CouldNotDeleteEntry:
        break;
    }
    return Kind::other;
}

[[noreturn]] void fail(const QKeychain::Job& job, Operation operation, const QString& key)
{
    const Kind kind = classify(job.error());
    if (kind == Kind::unavailable)
        warnUnavailableOnce();
    throw SecureStorageException(kind, QStringLiteral("secure storage %1 of \"%2\" failed (%3): %4")
                                           .arg(QString::fromLatin1(operationName(operation)), key,
                                                toString(kind), job.errorString()));
}

void prepare(QKeychain::Job& job, const QString& key)
{
    job.setAutoDelete(false);
    // Never a plain-text copy of a secret, whatever the desktop offers.
    job.setInsecureFallback(false);
    job.setKey(key);
}

// Starts `job` and completes once it has finished. The connection is made before the start,
// so a job that finishes at once is not missed.
QCoro::Task<> run(QKeychain::Job* job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

using JobHolder = QScopedPointer<QKeychain::Job, QScopedPointerDeleteLater>;

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString serviceName) : m_serviceName(std::move(serviceName)) {}

// Each operation copies what it needs before its first suspension and touches nothing of
// this object afterwards, so destroying the storage mid-operation is harmless.

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_serviceName);
    JobHolder holder(job);
    prepare(*job, key);
    co_await run(job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail(*job, Operation::read, key);
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(m_serviceName);
    JobHolder holder(job);
    prepare(*job, key);
    job->setTextData(value);
    co_await run(job);
    if (job->error() != QKeychain::NoError)
        fail(*job, Operation::write, key);
}

QCoro::Task<> KeychainSecureStorage::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_serviceName);
    JobHolder holder(job);
    prepare(*job, key);
    co_await run(job);
    // Removing what is not there leaves the storage as asked.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(*job, Operation::remove, key);
}

} // namespace vandrel
