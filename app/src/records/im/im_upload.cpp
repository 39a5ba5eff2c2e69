/*
 * Validates the result of a finished upload and carries the cancel signal of a running one. Both
 * result factories go through one check that differs only by storage. Token copies share one
 * State: addListener stores a callback there, cancel empties the list and runs the callbacks, and
 * a remover erases its entry by id. Nothing here locks, so calls on tokens that share a State must
 * not overlap across threads.
 */
#include "records/im/im_upload.h"

#include "base/errors.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vandrel {

struct ImUploadCancelToken::State {
    // The id lets a remover find its entry after earlier ones were erased and positions shifted.
    // Ids start at 1, go up by one and are not reused when a listener leaves.
    struct Entry {
        std::uint64_t id = 0;
        Listener listener;
    };

    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::vector<Entry> listeners;
};

namespace {

// An empty function is skipped, and whatever a listener throws stops here.
void callSwallowing(const ImUploadCancelToken::Listener& listener)
{
    try {
        if (listener)
            listener();
    } catch (...) {
        // Cancelling must reach every listener; one that fails has nothing more to say here.
    }
}

ImFileUploadResult checkedUploadResult(ImFileStorage storage, const QString& resourceId, qint64 uploadedBytes,
                                       const QString& url)
{
    const QString prefix =
        QStringLiteral("im_upload_result[") + imFileStorageName(storage) + QStringLiteral("]: ");
    if (resourceId.isEmpty())
        throw ArgumentError(QString(), prefix + QStringLiteral("resourceId must be non-empty"));
    if (url.isEmpty())
        throw ArgumentError(QString(), prefix + QStringLiteral("url must be non-empty"));
    if (uploadedBytes <= 0)
        throw ArgumentError(QString(), prefix + QStringLiteral("uploadedBytes must be a positive integer"));
    // Aggregate initialisation follows the struct's field order, where url comes before
    // uploadedBytes, the reverse of this function's parameters.
    return ImFileUploadResult{storage, resourceId, url, uploadedBytes};
}

} // namespace

QString imFileStorageName(ImFileStorage storage)
{
    return storage == ImFileStorage::vod ? QStringLiteral("vod") : QStringLiteral("doc");
}

QString imFileStorageText(ImFileStorage storage)
{
    return QStringLiteral("ImFileStorage.") + imFileStorageName(storage);
}

ImFileUploadResult ImFileUploadResult::doc(const QString& resourceId, qint64 uploadedBytes,
                                           const QString& url)
{
    return checkedUploadResult(ImFileStorage::doc, resourceId, uploadedBytes, url);
}

ImFileUploadResult ImFileUploadResult::vod(const QString& resourceId, qint64 uploadedBytes,
                                           const QString& url)
{
    return checkedUploadResult(ImFileStorage::vod, resourceId, uploadedBytes, url);
}

QString ImFileUploadResult::toString() const
{
    return QStringLiteral("ImFileUploadResult(storage=%1 bytes=%2)")
        .arg(imFileStorageName(storage))
        .arg(uploadedBytes);
}

ImUploadCancelToken::ImUploadCancelToken()
    : m_state(std::make_shared<State>())
{
}

bool ImUploadCancelToken::isCancelled() const { return m_state->cancelled; }

void ImUploadCancelToken::cancel()
{
    if (m_state->cancelled)
        return;
    // Set before the listeners run: one that asks isCancelled() sees true, a nested cancel()
    // returns early, and a listener added now runs at once instead of landing in a list nobody
    // will walk again. Removing a listener during the walk does not stop its call, as the walk
    // uses its own list.
    m_state->cancelled = true;
    // The list is emptied before any listener runs, so a listener that removes itself, adds
    // another or cancels again cannot disturb this walk.
    const std::vector<State::Entry> toCall = std::exchange(m_state->listeners, {});
    for (const State::Entry& entry : toCall)
        callSwallowing(entry.listener);
}

ImUploadCancelToken::Remover ImUploadCancelToken::addListener(Listener listener)
{
    if (m_state->cancelled) {
        callSwallowing(listener);
        return [] {};
    }
    const std::uint64_t id = m_state->nextId++;
    m_state->listeners.push_back(State::Entry{id, std::move(listener)});
    // A weak reference: a remover kept past the token's life must not keep it alive or touch it.
    return [weak = std::weak_ptr<State>(m_state), id] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        auto& list = state->listeners;
        // Finds nothing on a second call or after cancel() emptied the list, which makes the
        // remover harmless to repeat.
        const auto it =
            std::find_if(list.begin(), list.end(), [id](const State::Entry& e) { return e.id == id; });
        if (it != list.end())
            list.erase(it);
    };
}

} // namespace vandrel
