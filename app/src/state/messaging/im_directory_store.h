#pragma once

#include "base/platform/serial_chain.h"
#include "records/identity/principal_cache_namespace.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <list>
#include <memory>
#include <optional>
#include <utility>

namespace vandrel {

// The display names of the people one identity met in messaging, by principal, so that names
// show before the server or the company directory answers, and after a restart. Keeps the
// 1000 most recently remembered names in "im_directory.json" of the identity's cache folder.
//
// Writes and the deletion run one after another on a serial chain; each write replaces the
// whole file through a ".tmp" sibling, so a crash leaves the old file or the new one. A file
// that exists but cannot be read or decoded is not overwritten blindly: the first write moves
// it aside to a ".broken" sibling, and when that is impossible nothing is written at all.
// File errors are logged and swallowed; the names in memory stay usable.
//
// Once cleared (sign-out) the store does nothing more; the next session makes a new one.
class ImDirectoryStore {
public:
    static constexpr qsizetype kMaxNames = 1000;
    // Far above what 1000 names take; a larger file is not ours to read.
    static constexpr qint64 kMaxDirectoryFileBytes = 4 * 1024 * 1024;

    explicit ImDirectoryStore(PrincipalCacheNamespace cacheNamespace);
    ImDirectoryStore(const ImDirectoryStore&) = delete;
    ImDirectoryStore& operator=(const ImDirectoryStore&) = delete;

    // The file's path now; empty when the platform has no documents directory.
    QString filePath() const;
    // Where an unreadable file is kept instead of being overwritten.
    QString brokenFilePath() const;
    bool isCleared() const;

    // Reads the file into memory, once, before any remember. Names already in memory keep
    // their place and take the file's value. Never fails.
    QCoro::Task<> load();
    // Remembers each (principal, name) in order as the most recent: names are trimmed, entries
    // with an empty principal or a blank name are skipped, and the least recent names beyond
    // the bound are forgotten. Writes the file only when a name was added, changed or dropped;
    // a name that only moved is not written. Answers when that write has ended.
    QCoro::Task<> remember(QList<std::pair<QString, QString>> entries);
    // The stored name as stored; none for an absent or empty principal, or an unknown one.
    std::optional<QString> nameOf(const std::optional<QString>& principal) const;
    // From least to most recent.
    QList<std::pair<QString, QString>> names() const;
    // Empties and closes the store, then deletes the file (and its siblings) once the writes
    // queued before have ended; those that had not started write nothing.
    QCoro::Task<> clear();

private:
    struct State;

    static QCoro::Task<bool> persistStep(std::shared_ptr<State> state);
    static QCoro::Task<bool> deleteStep(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    SerialChain m_chain;
};

} // namespace vandrel
