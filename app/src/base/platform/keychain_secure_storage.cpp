#include "base/platform/keychain_secure_storage.h"

#include "base/log/log.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QScopedPointer>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <vector>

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

// A store that does not answer within this much is as good as none; the probe runs only
// after a failure, so it never delays a working storage.
constexpr int kProbeTimeoutMs = 2000;

// Sends `call` and completes with its reply, or with an error once the bound has passed. The
// caller's thread goes on meanwhile: with no store answering, a blocking call would hold the
// UI thread for the whole bound.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage call)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, kProbeTimeoutMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

QDBusMessage busCall(const char* method)
{
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
}

// Asks the store under `name` to describe its root object, which every D-Bus library answers
// on its own; a name with no owner fails at once (nothing is started for it), an owner that
// hangs fails once the bound has passed.
QDBusMessage introspectCall(const char* name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(name), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    call.setAutoStartService(false);
    return call;
}

// Whether a secret store answers on the session bus, or can be started from it. qtkeychain
// reports a missing Secret Service as a generic error, so this tells "nobody there" from a
// store that failed. Every question goes out at once, so the whole probe waits at most one
// bound, and none of it blocks.
QCoro::Task<bool> secretServiceAnswers()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    std::vector<QCoro::Task<QDBusMessage>> owners;
    for (const char* name : kSecretServiceNames)
        owners.push_back(callAsync(bus, introspectCall(name)));
    QCoro::Task<QDBusMessage> activatable = callAsync(bus, busCall("ListActivatableNames"));

    bool answered = false;
    for (QCoro::Task<QDBusMessage>& owner : owners) {
        const QDBusMessage reply = co_await std::move(owner);
        if (reply.type() == QDBusMessage::ReplyMessage)
            answered = true;
    }
    const QDBusMessage names = co_await std::move(activatable);
    if (answered)
        co_return true;
    if (names.type() != QDBusMessage::ReplyMessage)
        co_return false;
    const QStringList activatableNames = names.arguments().value(0).toStringList();
    for (const char* name : kSecretServiceNames) {
        if (activatableNames.contains(QString::fromLatin1(name)))
            co_return true;
    }
    co_return false;
}

std::atomic<bool> g_unavailableWarned = false;

void warnUnavailableOnce()
{
    if (g_unavailableWarned.exchange(true))
        return;
    Log::w(QStringLiteral("keychain"),
           QStringLiteral("no Secret Service answers: secrets are not persisted in this run"));
}

QCoro::Task<Kind> classify(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        co_return Kind::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        co_return Kind::unavailable;
    case QKeychain::OtherError: {
        const bool answers = co_await secretServiceAnswers();
        co_return answers ? Kind::other : Kind::unavailable;
    }
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
    case QKeychain::CouldNotDeleteEntry:
        break;
    }
    co_return Kind::other;
}

// The kind of a failed job's error, warning once per process when no store answers.
QCoro::Task<Kind> failureKind(QKeychain::Error error)
{
    const Kind kind = co_await classify(error);
    if (kind == Kind::unavailable)
        warnUnavailableOnce();
    co_return kind;
}

[[noreturn]] void fail(Kind kind, const QKeychain::Job& job, Operation operation, const QString& key)
{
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

KeychainSecureStorage::KeychainSecureStorage(QString serviceName)
    : m_serviceName(std::move(serviceName))
{
}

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
    if (job->error() != QKeychain::NoError) {
        const Kind kind = co_await failureKind(job->error());
        fail(kind, *job, Operation::read, key);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(m_serviceName);
    JobHolder holder(job);
    prepare(*job, key);
    job->setTextData(value);
    co_await run(job);
    if (job->error() != QKeychain::NoError) {
        const Kind kind = co_await failureKind(job->error());
        fail(kind, *job, Operation::write, key);
    }
}

QCoro::Task<> KeychainSecureStorage::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_serviceName);
    JobHolder holder(job);
    prepare(*job, key);
    co_await run(job);
    // Removing what is not there leaves the storage as asked.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        const Kind kind = co_await failureKind(job->error());
        fail(kind, *job, Operation::remove, key);
    }
}

} // namespace vandrel
