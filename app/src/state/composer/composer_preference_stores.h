#pragma once

#include "base/platform/serial_chain.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// The composer's two preference files in the documents directory. Neither store reports a
// failure: a missing, unreadable or malformed file reads as no preference, and a write that
// fails leaves the file as it was (logged under "composer"). Files are read and written on
// the thread pool, each write through its ".tmp" sibling, so a crash leaves the old file or
// the new one.

// The height the user gave the desktop composer card, shared by every room.
class ComposerHeightStore {
public:
    static inline const QString kFileName = QStringLiteral("composer_height.json");

    // The documents directory of the application paths, as they are now.
    ComposerHeightStore();
    explicit ComposerHeightStore(QString documentsDirectory);

    QString filePath() const;

    // The stored height (96..2000), or none. Runs at once, beside any write in progress.
    QCoro::Task<std::optional<double>> load();
    // Writes {"desktop_card_height": height} after every earlier save and clear; the height is
    // stored as given (the range applies when reading).
    QCoro::Task<> save(double height);
    // Deletes the file after every earlier save and clear.
    QCoro::Task<> clear();

private:
    QString m_directory;
    SerialChain m_writes;
};

// The emoji used last, most recent first.
class EmojiRecentsStore {
public:
    static inline const QString kFileName = QStringLiteral("emoji_recents.json");

    EmojiRecentsStore();
    explicit EmojiRecentsStore(QString documentsDirectory);

    QString filePath() const;

    // The stored list as the file holds it (not cut to eight, not de-duplicated).
    QCoro::Task<QStringList> load();
    // Writes {"recents": list}; saves land in call order.
    QCoro::Task<> save(QStringList recents);

private:
    QString m_directory;
    SerialChain m_writes;
};

} // namespace vandrel
