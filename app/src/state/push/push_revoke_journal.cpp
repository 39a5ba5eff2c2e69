// The persistent half of the push registrar: the installation instance id, the sound flag, the
// revoke journal in secure storage, and the revokes that go out with the journal's leases.

#include "base/clock.h"
#include "base/platform/guarded_start.h"
#include "base/platform/secure_storage.h"
#include "net/im/im_client.h"
#include "state/push/push_registrar.h"

#include <QRandomGenerator>

namespace vandrel {

namespace {

// Fills the buffer from the operating system's generator, so revoke leases and instance ids cannot
// be predicted from earlier ones. The bytes start uninitialized and are all overwritten before
// they are returned.
QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// Sixteen is the number of random bytes, not of characters: the result is 32 hex digits. It serves
// as the installation id and as the generation of a pending marker.
QString newRandomHex16() { return QString::fromLatin1(secureRandomBytes(16).toHex()); }

// Encodes 32 random bytes in the URL alphabet without padding, which gives 43 characters.
QString newRevokeLease()
{
    return QString::fromLatin1(
        secureRandomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An absent entry is parsed as an empty text, so a first run needs no special case. A failing read
// throws to the caller, which keeps an unreadable journal from being taken for an empty one and
// overwritten.
QCoro::Task<PushLeaseJournal> readPushJournal(std::shared_ptr<SecureStorage> store)
{
    const std::optional<QString> text = co_await store->read(PushRegistrar::kJournalKey);
    co_return PushLeaseJournal::fromStoredText(text.value_or(QString()));
}

// Entries with nothing left in them are not kept; a journal left empty removes the entry.
QCoro::Task<> writePushJournal(std::shared_ptr<SecureStorage> store, PushLeaseJournal journal)
{
    journal.entries.removeIf([](const auto& item) { return item.second.isEmpty(); });
    if (journal.isEmpty())
        co_await store->remove(PushRegistrar::kJournalKey);
    else
        co_await store->write(PushRegistrar::kJournalKey, journal.toStoredText());
}

// Builds a journal holding one identity and one lease. Only the candidate list is filled in, so no
// prepared lease is carried over and the next upsert mints a fresh one.
PushLeaseJournal confirmedPushJournal(const QString& hash, const QString& lease)
{
    PushLeaseJournal journal;
    journal.put(hash, PushLeaseJournalEntry{.candidateLeases = {lease}});
    return journal;
}

QStringList distinctLeases(QStringList leases)
{
    leases.removeDuplicates();
    return leases;
}

} // namespace

// Answers from memory once an id is known, otherwise starts the load. The load gets its own hold
// on the store and a guarded pointer, so it can finish its write even if the registrar is
// destroyed meanwhile.
QCoro::Task<std::optional<QString>> PushRegistrar::ensureInstanceId()
{
    if (m_instanceId)
        return readyTask<std::optional<QString>>(m_instanceId);
    std::shared_ptr<SecureStorage> store = m_store;
    QPointer<PushRegistrar> self(this);
    return m_instanceIdLoad.run([store, self] { return loadOrCreateDurableInstanceId(store, self); });
}

QCoro::Task<std::optional<QString>>
PushRegistrar::loadOrCreateDurableInstanceId(std::shared_ptr<SecureStorage> store,
                                             QPointer<PushRegistrar> self)
{
    std::optional<QString> id;
    try {
        const std::optional<QString> stored = co_await store->read(kInstanceIdKey);
        const QString trimmed = stored.value_or(QString()).trimmed();
        if (!trimmed.isEmpty()) {
            // A stored id wins over a new one, so the installation keeps the same id from one run
            // to the next. Text that is blank after trimming counts as absent and is replaced.
            id = trimmed;
        } else {
            const QString made = newRandomHex16();
            co_await store->write(kInstanceIdKey, made);
            // The new id is accepted only if storage gives it back. An id that was not kept would
            // differ after a restart, and registrations made under it could no longer be
            // addressed.
            const std::optional<QString> readBack = co_await store->read(kInstanceIdKey);
            if (readBack.value_or(QString()).trimmed() == made)
                id = made;
        }
    } catch (...) {
        // A storage failure becomes an empty answer instead of an exception, and nothing is
        // cached.
        id.reset();
    }
    if (id && self)
        self->m_instanceId = id;
    co_return id;
}

QCoro::Task<bool> PushRegistrar::loadSoundEnabled()
{
    std::shared_ptr<SecureStorage> store = m_store;
    try {
        // Only the exact text "0" turns the sound off. A missing entry compares unequal to it and
        // so yields true, as does a failed read below.
        const std::optional<QString> value = co_await store->read(kSoundKey);
        co_return value != QStringLiteral("0");
    } catch (...) {
        co_return true;
    }
}

// Tells whether the activation a piece of work was started for is over. The answer can change at
// every suspension, so the locked steps ask before reading the journal and again before writing
// it.
bool PushRegistrar::isStaleRegistration(const QString& key, quint64 generation) const
{
    return m_disposed || !m_active || m_generation != generation || m_identityKey != key;
}

// Runs the read, change and write of the journal as one job under m_journalLock; interleaved jobs
// could overwrite each other's entries. The registrar may be gone by the time the job starts,
// hence the check inside it.
QCoro::Task<std::optional<QString>> PushRegistrar::prepareLeaseForUpsert(QString key, quint64 generation)
{
    QPointer<PushRegistrar> self(this);
    return m_journalLock.run<std::optional<QString>>([self, key, generation] {
        if (!self)
            return readyTask<std::optional<QString>>(std::nullopt);
        return self->prepareLeaseLocked(key, generation);
    });
}

QCoro::Task<std::optional<QString>> PushRegistrar::prepareLeaseLocked(QString key, quint64 generation)
{
    if (isStaleRegistration(key, generation))
        co_return std::nullopt;
    QPointer<PushRegistrar> self(this);
    std::shared_ptr<SecureStorage> store = m_store;
    try {
        PushLeaseJournal journal = co_await readPushJournal(store);
        // The identity may have changed during the read. Stopping here keeps a lease for an
        // abandoned activation out of the journal.
        if (!self || self->isStaleRegistration(key, generation))
            co_return std::nullopt;
        const QString hash = pushIdentityHash(key);
        PushLeaseJournalEntry entry = journal.entry(hash).value_or(PushLeaseJournalEntry());
        // A prepared lease is reused until an upsert is confirmed, so repeated attempts do not
        // pile up leases. With candidates [A] and nothing prepared, B is minted and the list
        // becomes [A, B]; a second call returns B and leaves the list alone.
        const QString lease = entry.preparedLease ? *entry.preparedLease : newRevokeLease();
        if (!entry.candidateLeases.contains(lease))
            entry.candidateLeases.append(lease);
        entry.preparedLease = lease;
        journal.put(hash, std::move(entry));
        // The lease is handed out only after it is stored. If the write throws, the caller gets
        // nothing, so no registration goes out with a lease the journal could not later revoke.
        co_await writePushJournal(store, std::move(journal));
        co_return lease;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PushRegistrar::commitSuccessfulUpsert(QString key, quint64 generation, QString lease)
{
    QPointer<PushRegistrar> self(this);
    return m_journalLock.run<bool>([self, key, generation, lease] {
        if (!self)
            return readyTask(false);
        return self->commitUpsertLocked(key, generation, lease);
    });
}

// Shrinks the journal to the one confirmed lease. With X holding [L1] and a pending marker, and Y
// holding [L2, L3], committing L3 for Y leaves only Y with [L3]; X's marker goes too.
QCoro::Task<bool> PushRegistrar::commitUpsertLocked(QString key, quint64 generation, QString lease)
{
    if (isStaleRegistration(key, generation))
        co_return false;
    QPointer<PushRegistrar> self(this);
    std::shared_ptr<SecureStorage> store = m_store;
    try {
        const PushLeaseJournal journal = co_await readPushJournal(store);
        if (!self || self->isStaleRegistration(key, generation))
            co_return false;
        const QString hash = pushIdentityHash(key);
        const std::optional<PushLeaseJournalEntry> entry = journal.entry(hash);
        // A lease that is no longer a candidate was dropped by another journal job, so the commit
        // is declined and the journal stays as it is.
        if (!entry || !entry->candidateLeases.contains(lease))
            co_return false;
        // The confirmed registration replaces every other identity's leases: the service keeps
        // one registration per installation, so what it held for them is gone.
        co_await writePushJournal(store, confirmedPushJournal(hash, lease));
        co_return true;
    } catch (...) {
    }
    co_return false;
}

// The marker exists only in memory until persistPendingMarker stores it and fills in the leases.
// Its random generation tells it apart from other markers of the same identity.
PendingRevokeMarker PushRegistrar::newPendingMarker(const QString& key) const
{
    return PendingRevokeMarker{
        .identityHash = pushIdentityHash(key), .generation = newRandomHex16(), .leases = {}};
}

QCoro::Task<PendingRevokeMarker> PushRegistrar::persistPendingMarker(PendingRevokeMarker marker)
{
    QPointer<PushRegistrar> self(this);
    return m_journalLock.run<PendingRevokeMarker>([self, marker] {
        if (!self)
            return readyTask(marker);
        return self->persistMarkerLocked(marker);
    });
}

// Records that this identity still has to be revoked and returns the marker with the leases known
// for it. If storage fails, the marker comes back as it was passed in, without an error.
QCoro::Task<PendingRevokeMarker> PushRegistrar::persistMarkerLocked(PendingRevokeMarker marker)
{
    std::shared_ptr<SecureStorage> store = m_store;
    try {
        PushLeaseJournal journal = co_await readPushJournal(store);
        PushLeaseJournalEntry entry = journal.entry(marker.identityHash).value_or(PushLeaseJournalEntry());
        // This replaces the generation of an earlier marker, which from then on can no longer
        // clear the entry.
        entry.pendingGeneration = marker.generation;
        // Copied before the entry is moved into the journal on the next line.
        const QStringList leases = entry.candidateLeases;
        journal.put(marker.identityHash, std::move(entry));
        co_await writePushJournal(store, std::move(journal));
        PendingRevokeMarker persisted = marker;
        persisted.leases = leases;
        co_return persisted;
    } catch (...) {
    }
    co_return marker;
}

// Needs only the store, not the registrar. A failed read reaches the caller as an exception; both
// callers here end their pass on it.
QCoro::Task<QList<PendingRevokeMarker>> PushRegistrar::snapshotPendingMarkers()
{
    std::shared_ptr<SecureStorage> store = m_store;
    return m_journalLock.run<QList<PendingRevokeMarker>>([store] { return snapshotMarkersLocked(store); });
}

QCoro::Task<QList<PendingRevokeMarker>>
PushRegistrar::snapshotMarkersLocked(std::shared_ptr<SecureStorage> store)
{
    const PushLeaseJournal journal = co_await readPushJournal(store);
    QList<PendingRevokeMarker> markers;
    for (const auto& [hash, entry] : journal.entries) {
        if (entry.pendingGeneration) {
            PendingRevokeMarker marker;
            marker.identityHash = hash;
            marker.generation = *entry.pendingGeneration;
            marker.leases = entry.candidateLeases;
            markers.append(std::move(marker));
        }
    }
    co_return markers;
}

QCoro::Task<bool> PushRegistrar::deletePendingMarkerAfterConfirmedRevoke(PendingRevokeMarker marker)
{
    std::shared_ptr<SecureStorage> store = m_store;
    return m_journalLock.run<bool>([store, marker] { return deleteMarkerLocked(store, marker); });
}

QCoro::Task<bool> PushRegistrar::deleteMarkerLocked(std::shared_ptr<SecureStorage> store,
                                                    PendingRevokeMarker marker)
{
    PushLeaseJournal journal = co_await readPushJournal(store);
    std::optional<PushLeaseJournalEntry> entry = journal.entry(marker.identityHash);
    // Only the generation that was revoked is cleared. If g1 was revoked while the journal already
    // holds g2, the newer request stays pending. The answer is true in both cases, since the
    // revoke itself succeeded.
    if (entry && entry->pendingGeneration == marker.generation) {
        // The leases stay: the next registration of this identity adds a new one beside them.
        entry->pendingGeneration.reset();
        journal.put(marker.identityHash, std::move(*entry));
        co_await writePushJournal(store, std::move(journal));
    }
    co_return true;
}

// Revokes run through m_serverMutations, and their last step takes m_journalLock inside it. A
// journal job must therefore not wait for a revoke, or the two could block each other.
QCoro::Task<bool> PushRegistrar::attemptRevoke(std::shared_ptr<PushInstallationRevoker> bearerRevoker,
                                               std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker,
                                               PendingRevokeMarker marker)
{
    QPointer<PushRegistrar> self(this);
    return m_serverMutations.run<bool>([self, bearerRevoker, leaseRevoker, marker] {
        if (!self)
            return readyTask(false);
        return self->attemptRevokeSteps(bearerRevoker, leaseRevoker, marker);
    });
}

QCoro::Task<bool>
PushRegistrar::attemptRevokeSteps(std::shared_ptr<PushInstallationRevoker> bearerRevoker,
                                  std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker,
                                  PendingRevokeMarker marker)
{
    QPointer<PushRegistrar> self(this);
    try {
        const std::optional<QString> instanceId = co_await ensureInstanceId();
        if (!self || !instanceId)
            co_return false;
        bool revoked = false;
        if (leaseRevoker) {
            // The leases are tried in stored order until one works. The list returned by
            // distinctLeases lives as long as the loop, across the suspensions in its body.
            for (const QString& lease : distinctLeases(marker.leases)) {
                try {
                    revoked = co_await leaseRevoker->revokePushInstallationWithLease(*instanceId, lease);
                } catch (...) {
                    // One lease the service does not know, or a lost connection: the next may do.
                    revoked = false;
                }
                if (revoked)
                    break;
            }
        }
        // The bearer token is the fallback once no lease has worked. A retry from the timer passes
        // no bearer revoker and relies on leases alone. An exception here is caught below and
        // counts as a failed attempt.
        if (!revoked && bearerRevoker)
            revoked = co_await bearerRevoker->revokePushInstallation(*instanceId);
        // The marker is removed only after a confirmed revoke. If the registrar is gone, the
        // marker stays stored and the revoke is repeated later.
        if (!revoked || !self)
            co_return false;
        co_return co_await self->deletePendingMarkerAfterConfirmedRevoke(marker);
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<>
PushRegistrar::retryPendingLeaseRevokes(std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker)
{
    if (m_disposed)
        co_return;
    // Kept for the timer, which starts later passes with the same revoker.
    m_leaseRevoker = leaseRevoker;
    QPointer<PushRegistrar> self(this);
    QList<PendingRevokeMarker> markers;
    try {
        markers = co_await snapshotPendingMarkers();
    } catch (...) {
        // An unreadable journal ends the pass and leaves the timer and the retry count as they
        // are.
        co_return;
    }
    bool anyFailed = false;
    for (const PendingRevokeMarker& marker : markers) {
        // Without a lease only a bearer token can revoke; that happens at the identity's next activation.
        if (marker.leases.isEmpty() || !self)
            continue;
        if (!co_await self->attemptRevoke(nullptr, leaseRevoker, marker))
            anyFailed = true;
    }
    if (!self)
        co_return;
    // One failed marker is enough to schedule another pass. Markers skipped for lack of a lease do
    // not count as failures, so a pass with nothing to do also resets the count.
    if (anyFailed) {
        scheduleLeaseRetry();
    } else {
        if (m_leaseRetryTimer)
            m_leaseRetryTimer->stop();
        m_leaseRetryCount = 0;
    }
}

void PushRegistrar::scheduleLeaseRetry()
{
    // Leaving before the count is raised keeps several failures during one wait from lengthening
    // the delay more than once.
    if (m_disposed || (m_leaseRetryTimer && m_leaseRetryTimer->isActive()) || !m_leaseRevoker)
        return;
    // The delay is taken from the count before the increment: the first failure uses
    // retryDelay(0), the next retryDelay(1).
    const int attempt = m_leaseRetryCount++;
    // The timer is created and connected once and then restarted; connecting on each call would
    // start several passes per timeout.
    if (!m_leaseRetryTimer) {
        m_leaseRetryTimer = Clock::instance().createTimer();
        connect(m_leaseRetryTimer.get(), &Timer::timeout, this, [this] {
            if (m_leaseRevoker && !m_disposed)
                startGuarded(retryPendingLeaseRevokes(m_leaseRevoker), "push.lease-retry");
        });
    }
    m_leaseRetryTimer->start(retryDelay(attempt));
}

QCoro::Task<> PushRegistrar::flushPendingRevoke(std::shared_ptr<ImClient> client, quint64 generation,
                                                QString key,
                                                std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker)
{
    QPointer<PushRegistrar> self(this);
    QList<PendingRevokeMarker> markers;
    try {
        markers = co_await snapshotPendingMarkers();
    } catch (...) {
        co_return;
    }
    // The client belongs to one activation, so the pass stops if another has begun during the
    // read.
    if (!self || !self->isCurrent(generation))
        co_return;
    const QString hash = pushIdentityHash(key);
    for (const PendingRevokeMarker& marker : markers) {
        // Markers of other identities are left alone, because this client's bearer token speaks
        // only for the active one.
        if (marker.identityHash != hash)
            continue;
        (void)co_await attemptRevoke(client, leaseRevoker, marker);
        // The journal holds one entry per hash, so no further marker can match. The result is
        // ignored because a failed revoke leaves its marker in the journal.
        break;
    }
}

} // namespace vandrel
