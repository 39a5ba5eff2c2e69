#pragma once

#include "base/platform/secure_storage.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace vandrel::testing {

// Secure storage held in memory, for tests: what a store wrote can be inspected, entries
// can be seeded, and failures injected per operation or per key. Operations complete at
// once, or after setDelay() on the process clock (so a FakeClock can hold them in flight);
// their effect happens when they complete. The storage may be destroyed while operations are
// in flight; they then complete against the vanished contents.
class InMemorySecureStorage final : public SecureStorage {
public:
    using Kind = SecureStorageException::Kind;

    InMemorySecureStorage();
    ~InMemorySecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Failure injection. The next `count` operations of that sort fail with `kind`; a failed
    // operation changes nothing. A failing key fails every operation on it until cleared,
    // before any counted failure is used up.
    void failNextReads(int count, Kind kind = Kind::other);
    void failNextWrites(int count, Kind kind = Kind::other);
    void failNextRemoves(int count, Kind kind = Kind::other);
    void failKey(const QString& key, Kind kind = Kind::other);
    void clearFailures();

    // Every operation takes this long on the process clock (zero: completes at once).
    void setDelay(std::chrono::milliseconds delay);

    // Inspection and seeding, synchronous and free of failure injection.
    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const;
    QMap<QString, QString> entries() const;
    void setValue(const QString& key, const QString& value);
    void clear();
    // The operations attempted so far, in call order, as "read:<key>", "write:<key>" or
    // "remove:<key>" (values are never recorded), failed ones included.
    QStringList operations() const;
    void clearOperations();

private:
    struct State;
    using Failure = std::optional<Kind>;

    // The operations proper: coroutines over the shared state, so a storage destroyed while
    // they wait leaves them nothing dangling.
    static QCoro::Task<std::optional<QString>> readFrom(std::shared_ptr<State> state, QString key,
                                                        Failure failure);
    static QCoro::Task<> writeTo(std::shared_ptr<State> state, QString key, QString value, Failure failure);
    static QCoro::Task<> removeFrom(std::shared_ptr<State> state, QString key, Failure failure);

    std::shared_ptr<State> m_state;
};

} // namespace vandrel::testing
