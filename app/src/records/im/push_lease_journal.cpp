/*
 * Reads, edits and writes the revoke journal. Stored text is parsed, checked for its version and
 * rebuilt entry by entry from the parts that pass the form tests; put keeps one entry per
 * identity, and writing turns the list back into text. Writing emits only the members known here,
 * so whatever reading dropped is gone for good after the next save.
 */
#include "records/im/push_lease_journal.h"

#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QCryptographicHash>

namespace vandrel {

namespace {

// True for empty text, so callers pair it with a length test.
bool pushAllCharsIn(const QString& text, bool (*allowed)(char16_t))
{
    for (const QChar c : text) {
        if (!allowed(c.unicode()))
            return false;
    }
    return true;
}

bool isPushHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

bool isPushLeaseChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'
           || c == u'_';
}

// Rebuilds one entry member by member. A malformed member is skipped and the others kept, so the
// result may be empty, which fromStoredText checks for.
PushLeaseJournalEntry journalEntryFrom(const Json& object)
{
    PushLeaseJournalEntry entry;
    if (const Json* leases = imField(object, "leases"); leases != nullptr && leases->is_array()) {
        for (const Json& lease : *leases) {
            if (!lease.is_string())
                continue;
            const QString text = qStringOf(lease.get_ref<const std::string&>());
            // The first of repeated leases wins, which keeps the stored order.
            if (isPushRevokeLease(text) && !entry.candidateLeases.contains(text))
                entry.candidateLeases.append(text);
        }
    }
    if (const Json* prepared = imField(object, "prepared_lease");
        prepared != nullptr && prepared->is_string()) {
        const QString text = qStringOf(prepared->get_ref<const std::string&>());
        if (isPushRevokeLease(text)) {
            entry.preparedLease = text;
            // The service may already hold a prepared lease, so it must also be a candidate.
            // Stored leases [A] with prepared lease B give candidates [A, B].
            if (!entry.candidateLeases.contains(text))
                entry.candidateLeases.append(text);
        }
    }
    if (const Json* pending = imField(object, "pending_generation");
        pending != nullptr && pending->is_string()) {
        const QString text = qStringOf(pending->get_ref<const std::string&>());
        // An empty generation counts as none; other text is kept without a check of its form.
        if (!text.isEmpty())
            entry.pendingGeneration = text;
    }
    return entry;
}

} // namespace

// Returns a copy, so a change to it has to be handed back through put.
std::optional<PushLeaseJournalEntry> PushLeaseJournal::entry(const QString& identityHash) const
{
    for (const auto& [hash, value] : entries) {
        if (hash == identityHash)
            return value;
    }
    return std::nullopt;
}

void PushLeaseJournal::put(const QString& identityHash, PushLeaseJournalEntry entry)
{
    for (auto& [hash, value] : entries) {
        if (hash == identityHash) {
            // Overwriting in place keeps the journal order, which operator== takes into account.
            value = std::move(entry);
            return;
        }
    }
    entries.append({identityHash, std::move(entry)});
}

PushLeaseJournal PushLeaseJournal::fromStoredText(const QString& text)
{
    PushLeaseJournal journal;
    if (text.isEmpty())
        return journal;
    const std::optional<Json> parsed = parseOutsideJson(text);
    if (!parsed || !parsed->is_object())
        return journal;
    const std::optional<qint64> version = exactIntegerValue(imField(*parsed, "version"));
    const Json* entries = imField(*parsed, "entries");
    // A version that yields no integer is an empty optional, which never equals kVersion, so it is
    // refused here too.
    if (version != kVersion || entries == nullptr || !entries->is_object())
        return journal;
    for (const auto& item : entries->items()) {
        const QString hash = qStringOf(item.key());
        if (!isPushIdentityHash(hash) || !item.value().is_object())
            continue;
        PushLeaseJournalEntry entry = journalEntryFrom(item.value());
        if (!entry.isEmpty())
            journal.put(hash, std::move(entry));
    }
    return journal;
}

QString PushLeaseJournal::toStoredText() const
{
    Json members = Json::object();
    for (const auto& [hash, entry] : entries) {
        Json object = Json::object();
        // The lease array is written even when empty, whereas the two optional members are left
        // out when unset.
        Json leases = Json::array();
        for (const QString& lease : entry.candidateLeases)
            leases.push_back(utf8Of(lease));
        object["leases"] = std::move(leases);
        if (entry.preparedLease)
            object["prepared_lease"] = utf8Of(*entry.preparedLease);
        if (entry.pendingGeneration)
            object["pending_generation"] = utf8Of(*entry.pendingGeneration);
        members[utf8Of(hash)] = std::move(object);
    }
    Json journal = Json::object();
    journal["version"] = kVersion;
    journal["entries"] = std::move(members);
    return qStringOf(journal.dump());
}

QString pushIdentityHash(const QString& identityKey)
{
    // toHex gives lower-case digits, two per byte, which is the form isPushIdentityHash demands;
    // upper-case digits would make the entry vanish on the next read.
    return QString::fromLatin1(
        QCryptographicHash::hash(identityKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isPushIdentityHash(const QString& text)
{
    return text.size() == 64 && pushAllCharsIn(text, isPushHexDigit);
}

bool isPushRevokeLease(const QString& text)
{
    // 32 bytes are 256 bits; at 6 bits a character, 42 characters hold only 252, hence 43.
    return text.size() == 43 && pushAllCharsIn(text, isPushLeaseChar);
}

} // namespace vandrel
