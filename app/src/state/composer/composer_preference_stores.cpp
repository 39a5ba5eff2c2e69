/*
 * Keeps two composer preferences, the card height and the recent emojis, each in a file of its own
 * under the documents directory. Both stores share the same path, read and write helpers and
 * differ in the codec they use. Loads read directly, while saves and clears go through the store's
 * m_writes. File work runs on the thread pool, and a write or removal that reports failure ends as
 * a logged warning rather than as a result for the caller.
 */
#include "state/composer/composer_preference_stores.h"

#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/composer/composer_preference_files.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace vandrel {

namespace {

const QString kComposerStoreTag = QStringLiteral("composer");
// Larger than any file of ours: a larger one is not read at all.
constexpr qint64 kMaxComposerPreferenceFileBytes = 16 * 1024;

// An empty directory gives an empty path, which the helpers below take as "no storage": reads give
// nothing, writes and removals return at once.
QString composerPreferencePath(const QString& directory, const QString& name)
{
    return directory.isEmpty() ? QString() : directory + QLatin1Char('/') + name;
}

// A file that cannot be read or exceeds the size limit yields empty bytes, the same as no storage,
// so the decoders handle all these cases alike.
QCoro::Task<QByteArray> readComposerPreference(QString path)
{
    if (path.isEmpty())
        co_return QByteArray();
    QCoro::Task<QByteArray> read = runOnThreadPool([path] {
        const StoredFileContent file = readStoredFile(path, kMaxComposerPreferenceFileBytes);
        return file.ok() ? file.bytes : QByteArray();
    });
    co_return co_await std::move(read);
}

// The file is replaced atomically, so a failed save does not leave a half-written preference. The
// warning names the file without its directory.
QCoro::Task<> writeComposerPreference(QString path, QByteArray bytes)
{
    if (path.isEmpty())
        co_return;
    QCoro::Task<bool> write =
        runOnThreadPool([path, bytes = std::move(bytes)] { return replaceFileAtomically(path, bytes); });
    const bool written = co_await std::move(write);
    if (!written)
        Log::w(kComposerStoreTag, QStringLiteral("preference not saved: ") + QFileInfo(path).fileName());
}

QCoro::Task<> removeComposerPreference(QString path)
{
    if (path.isEmpty())
        co_return;
    // A file that is already absent counts as removed, so clearing twice logs nothing.
    QCoro::Task<bool> remove =
        runOnThreadPool([path] { return !QFile::exists(path) || QFile::remove(path); });
    const bool removed = co_await std::move(remove);
    if (!removed)
        Log::w(kComposerStoreTag, QStringLiteral("preference not cleared: ") + QFileInfo(path).fileName());
}

// Takes the path by value: the coroutine owns it and does not touch the store after load() has
// returned its task.
QCoro::Task<std::optional<double>> loadComposerHeight(QString path)
{
    const QByteArray bytes = co_await readComposerPreference(std::move(path));
    co_return decodeComposerHeightFile(bytes);
}

QCoro::Task<QStringList> loadEmojiRecents(QString path)
{
    const QByteArray bytes = co_await readComposerPreference(std::move(path));
    co_return decodeEmojiRecentsFile(bytes);
}

} // namespace

ComposerHeightStore::ComposerHeightStore()
    : ComposerHeightStore(AppPaths::documents())
{
}

ComposerHeightStore::ComposerHeightStore(QString documentsDirectory)
    : m_directory(std::move(documentsDirectory))
{
}

QString ComposerHeightStore::filePath() const { return composerPreferencePath(m_directory, kFileName); }

QCoro::Task<std::optional<double>> ComposerHeightStore::load() { return loadComposerHeight(filePath()); }

// Path and bytes are worked out at the call, so the queued lambda needs neither the store nor
// `height`. It passes them by value, giving the write coroutine its own copies.
QCoro::Task<> ComposerHeightStore::save(double height)
{
    return m_writes.run<void>([path = filePath(), bytes = encodeComposerHeightFile(height)] {
        return writeComposerPreference(path, bytes);
    });
}

QCoro::Task<> ComposerHeightStore::clear()
{
    // Runs through the same m_writes as save(), since both change the same file.
    return m_writes.run<void>([path = filePath()] { return removeComposerPreference(path); });
}

EmojiRecentsStore::EmojiRecentsStore()
    : EmojiRecentsStore(AppPaths::documents())
{
}

EmojiRecentsStore::EmojiRecentsStore(QString documentsDirectory)
    : m_directory(std::move(documentsDirectory))
{
}

QString EmojiRecentsStore::filePath() const { return composerPreferencePath(m_directory, kFileName); }

QCoro::Task<QStringList> EmojiRecentsStore::load() { return loadEmojiRecents(filePath()); }

QCoro::Task<> EmojiRecentsStore::save(QStringList recents)
{
    // The list is encoded here, at the call; the lambda holds finished bytes, not the list.
    return m_writes.run<void>([path = filePath(), bytes = encodeEmojiRecentsFile(recents)] {
        return writeComposerPreference(path, bytes);
    });
}

} // namespace vandrel
