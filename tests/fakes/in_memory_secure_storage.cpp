/*
 * Keeps key-value entries in a map and plays back scripted failures and delays to code that
 * expects a secure store. Each public operation first calls attempt() synchronously, which logs it
 * and fixes its outcome, then hands the shared state, the key and that outcome to a coroutine. The
 * coroutine waits, throws if told to, and only then touches the map. Seeding and inspection go
 * straight to the map, so a write in flight shows there only once it has completed.
 */
#include "in_memory_secure_storage.h"

#include "base/clock.h"

#include <QHash>

namespace vandrel::testing {

namespace {

// Failures still to hand out for one sort of operation; a count of zero or below injects nothing.
struct Injected {
    int count = 0;
    InMemorySecureStorage::Kind kind = InMemorySecureStorage::Kind::other;
};

QCoro::Task<> waitDelay(std::chrono::milliseconds delay)
{
    // Zero skips the clock altogether, so an operation without delay does not depend on it.
    if (delay.count() > 0)
        co_await Clock::instance().sleep(delay);
}

} // namespace

struct InMemorySecureStorage::State {
    QMap<QString, QString> entries;
    QStringList operations;
    Injected reads;
    Injected writes;
    Injected removes;
    QHash<QString, Kind> failingKeys;
    std::chrono::milliseconds delay{0};

    // Records the attempt and decides, at call time, whether it is to fail.
    Failure attempt(const char* operation, const QString& key, Injected& counted)
    {
        operations.append(QString::fromLatin1(operation) + u':' + key);
        // A failing key returns before the counter is touched: after failNextReads(1) and
        // failKey("a"), reading "a" fails and the one counted failure is still there for "b".
        if (const auto it = failingKeys.constFind(key); it != failingKeys.constEnd())
            return *it;
        if (counted.count > 0) {
            --counted.count;
            return counted.kind;
        }
        return std::nullopt;
    }

    // Called after the delay and before the map is touched, which keeps a failed write or remove
    // from changing anything.
    static void throwIf(const Failure& failure, const char* operation, const QString& key)
    {
        if (failure) {
            throw SecureStorageException(*failure,
                                         QStringLiteral("injected %1 failure of %2 \"%3\"")
                                             .arg(toString(*failure), QString::fromLatin1(operation), key));
        }
    }
};

InMemorySecureStorage::InMemorySecureStorage()
    : m_state(std::make_shared<State>())
{
}

InMemorySecureStorage::~InMemorySecureStorage() = default;

// Not a coroutine itself: the attempt is logged and judged during the call, whatever the delay,
// and the coroutine gets its own reference to the state instead of `this`.
QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key)
{
    Failure failure = m_state->attempt("read", key, m_state->reads);
    return readFrom(m_state, std::move(key), failure);
}

QCoro::Task<> InMemorySecureStorage::write(QString key, QString value)
{
    Failure failure = m_state->attempt("write", key, m_state->writes);
    return writeTo(m_state, std::move(key), std::move(value), failure);
}

QCoro::Task<> InMemorySecureStorage::remove(QString key)
{
    Failure failure = m_state->attempt("remove", key, m_state->removes);
    return removeFrom(m_state, std::move(key), failure);
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::readFrom(std::shared_ptr<State> state, QString key,
                                                                    Failure failure)
{
    co_await waitDelay(state->delay);
    State::throwIf(failure, "read", key);
    // Looked up after the wait, so a write that completed meanwhile is seen.
    const auto it = state->entries.constFind(key);
    if (it == state->entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecureStorage::writeTo(std::shared_ptr<State> state, QString key, QString value,
                                             Failure failure)
{
    co_await waitDelay(state->delay);
    State::throwIf(failure, "write", key);
    state->entries.insert(key, value);
}

QCoro::Task<> InMemorySecureStorage::removeFrom(std::shared_ptr<State> state, QString key, Failure failure)
{
    co_await waitDelay(state->delay);
    State::throwIf(failure, "remove", key);
    state->entries.remove(key);
}

// Replaces what an earlier call left instead of adding to it: 3 and then 1 leaves one failure.
void InMemorySecureStorage::failNextReads(int count, Kind kind) { m_state->reads = {count, kind}; }

void InMemorySecureStorage::failNextWrites(int count, Kind kind) { m_state->writes = {count, kind}; }

void InMemorySecureStorage::failNextRemoves(int count, Kind kind) { m_state->removes = {count, kind}; }

void InMemorySecureStorage::failKey(const QString& key, Kind kind) { m_state->failingKeys.insert(key, kind); }

// Operations in flight keep the outcome they were given, since it travels with them by value.
// Entries, log and delay stay as they are.
void InMemorySecureStorage::clearFailures()
{
    m_state->reads = {};
    m_state->writes = {};
    m_state->removes = {};
    m_state->failingKeys.clear();
}

void InMemorySecureStorage::setDelay(std::chrono::milliseconds delay) { m_state->delay = delay; }

std::optional<QString> InMemorySecureStorage::value(const QString& key) const
{
    const auto it = m_state->entries.constFind(key);
    if (it == m_state->entries.constEnd())
        return std::nullopt;
    return *it;
}

bool InMemorySecureStorage::contains(const QString& key) const { return m_state->entries.contains(key); }

QMap<QString, QString> InMemorySecureStorage::entries() const { return m_state->entries; }

void InMemorySecureStorage::setValue(const QString& key, const QString& value)
{
    m_state->entries.insert(key, value);
}

void InMemorySecureStorage::clear() { m_state->entries.clear(); }

QStringList InMemorySecureStorage::operations() const { return m_state->operations; }

void InMemorySecureStorage::clearOperations() { m_state->operations.clear(); }

} // namespace vandrel::testing
