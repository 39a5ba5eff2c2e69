#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vandrel {

// The revoke journal of push installations, as it is kept in secure storage: for each signed-in
// identity (known only by the hash of its key) the revoke leases the IM service may hold, the
// lease of a registration not yet confirmed, and the generation of a revoke still owed.

// One identity's part of the journal.
struct PushLeaseJournalEntry {
    // Every lease the service may hold for the identity, oldest first, no repeats.
    QStringList candidateLeases;
    std::optional<QString> preparedLease;
    std::optional<QString> pendingGeneration;

    bool isEmpty() const { return candidateLeases.isEmpty() && !preparedLease && !pendingGeneration; }

    friend bool operator==(const PushLeaseJournalEntry&, const PushLeaseJournalEntry&) = default;
};

struct PushLeaseJournal {
    static constexpr int kVersion = 3;

    // In journal order; identity hashes are unique.
    QList<std::pair<QString, PushLeaseJournalEntry>> entries;

    bool isEmpty() const { return entries.isEmpty(); }
    // The entry of `identityHash`, or none.
    std::optional<PushLeaseJournalEntry> entry(const QString& identityHash) const;
    // Replaces the entry of `identityHash` where it stands, or appends it.
    void put(const QString& identityHash, PushLeaseJournalEntry entry);

    // The stored text, read leniently: anything that is not a version 3 journal reads as empty,
    // entries under keys that are not identity hashes or with nothing usable are dropped, and
    // leases that are not well formed are left out. Never throws.
    static PushLeaseJournal fromStoredText(const QString& text);
    // {"version": 3, "entries": {hash: {"leases": [...], "prepared_lease"?, "pending_generation"?}}}
    QString toStoredText() const;

    friend bool operator==(const PushLeaseJournal&, const PushLeaseJournal&) = default;
};

// A revoke that an identity still awaits, with the leases it may be revoked with.
struct PendingRevokeMarker {
    QString identityHash;
    QString generation;
    QStringList leases;

    friend bool operator==(const PendingRevokeMarker&, const PendingRevokeMarker&) = default;
};

// 64 lower-case hex digits of the SHA-256 of the key's UTF-8 bytes; the journal never holds a key.
QString pushIdentityHash(const QString& identityKey);
bool isPushIdentityHash(const QString& text);
// 43 characters of the base64url alphabet: 32 bytes without padding.
bool isPushRevokeLease(const QString& text);

} // namespace vandrel
