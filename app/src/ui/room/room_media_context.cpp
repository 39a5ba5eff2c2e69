/*
 * Serves the media needs of a room page: saving and opening files, voice transcripts and listened
 * marks, image drags, forwarding and notices. Calls that name a seq look the row up afresh in the
 * list model, and longer work runs in coroutines, which guardedStart launches for callers that do
 * not wait. Voice state lasts for one visit: setRoom clears it and raises m_roomGeneration, which
 * a transcript fetch compares after its wait before it stores a result. roomChanged drops
 * transcript state of recalled messages in between. The file cache and the callbacks for voice and
 * forwarding are handed in by setters, and what depends on them is declined while they are absent.
 */
#include "ui/room/room_media_context.h"
#include "ui/room/room_image_drag.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/heap_retention.h"
#include "base/platform/media_runtime.h"
#include "state/filecache/im_file_actions.h"
#include "state/home/home_room_resources.h"
#include "state/room/room_chat_controller.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_message_list_model.h"
#include "ui/room/room_voice_bubble_state.h"

namespace vandrel {

namespace {

const QString kRoomMediaLogTag = QStringLiteral("RoomPage");

} // namespace

RoomMediaContext::RoomMediaContext(QObject* parent)
    : QObject(parent)
    , m_playbackFactory(mpvVoicePlaybackFactory())
{
}

RoomMediaContext::~RoomMediaContext()
{
    // A QPointer to this object is cleared only in the QObject destructor, which runs after this
    // body; until then the flag makes currentRoom answer false.
    m_disposed = true;
    // The page's pictures, voices and players go with it: what they freed goes back to the
    // system rather than staying with the allocator for the next room.
    if (m_roomGeneration > 0)
        requestHeapRelease();
}

void RoomMediaContext::setFileCache(std::optional<ImFileCacheAccess> cache)
{
    if (cache == m_fileCache)
        return;
    m_fileCache = std::move(cache);
    Q_EMIT fileCacheChanged();
}

void RoomMediaContext::setVoiceService(FetchTranscript fetchTranscript, MarkListened markListened)
{
    // The signal below is needed because canFetchVoiceTranscript depends on this callback, so
    // which voices offer a transcript may change with it.
    m_fetchTranscript = std::move(fetchTranscript);
    m_markListened = std::move(markListened);
    Q_EMIT voiceStateChanged();
}

std::unique_ptr<RoomVoicePlayback> RoomMediaContext::makePlayback() const
{
    return m_playbackFactory ? m_playbackFactory() : nullptr;
}

std::unique_ptr<ArtifactMediaPlayer>
RoomMediaContext::makeVideoPlayer(const MpvPlayerSettings& settings) const
{
    if (m_videoPlayerFactory)
        return m_videoPlayerFactory(settings);
    return MpvArtifactPlayer::create(settings);
}

void RoomMediaContext::setImageDragOffered(bool offered)
{
    if (offered == m_imageDragOffered)
        return;
    m_imageDragOffered = offered;
    Q_EMIT imageDragChanged();
}

void RoomMediaContext::setPageNotice(const QString& text, bool error)
{
    // The same text with the same error flag emits nothing, so repeating a notice that is still
    // set does not announce it again.
    if (text == m_notice && error == m_noticeError)
        return;
    m_notice = text;
    m_noticeError = error;
    Q_EMIT noticeChanged();
}

void RoomMediaContext::setNoticeLayer(QObject* layer, bool shown)
{
    if (layer == nullptr || shown == m_noticeLayers.contains(layer))
        return;
    // Listeners are told only when noticeShownOver() answers differently after the change, not for
    // every layer that comes or goes.
    const bool before = noticeShownOver();
    if (shown) {
        m_noticeLayers.insert(layer);
        // A layer destroyed while shown takes itself out of the set, which would otherwise keep a
        // dangling pointer.
        connect(layer, &QObject::destroyed, this, [this, layer] { setNoticeLayer(layer, false); });
    } else {
        m_noticeLayers.remove(layer);
        // Without this, a layer hidden and shown again would collect one more connection each
        // time.
        disconnect(layer, &QObject::destroyed, this, nullptr);
    }
    if (noticeShownOver() != before)
        Q_EMIT noticeShownOverChanged();
}

// The map is empty when there is no room, no row for the seq, or the drag rule yields no
// reference, so a caller can test for emptiness alone.
QVariantMap RoomMediaContext::imageDragRefOf(qint64 seq) const
{
    if (!m_room)
        return {};
    const std::optional<RoomChatRow> row = rowOfSeq(seq);
    if (!row)
        return {};
    const RoomImageDragGate gate{
        .embedded = m_imageDragOffered, .fatal = m_room->isFatal(), .hasFileCache = hasFileCache()};
    const std::optional<RoomImageDragRef> ref = roomImageDragRefFor(gate, m_room->roomId(), *row);
    return ref ? ref->toVariant() : QVariantMap();
}

bool RoomMediaContext::mediaRuntimeAvailable() const
{
    if (m_runtimeOverride)
        return *m_runtimeOverride;
    return imMediaRuntimeAvailability() == ImMediaRuntimeAvailability::available;
}

void RoomMediaContext::setRoom(RoomChatController* controller, const RoomMessageListModel* rows)
{
    m_rows = rows;
    m_rowsObject = rows;
    // The same controller only refreshes the row model above; voice state and running fetches stay
    // valid. The generation test lets the first call through even if the controller equals the
    // initial value.
    if (controller == m_room && m_roomGeneration > 0)
        return;
    // Another room, or none: the media of the one before are going.
    if (m_roomGeneration > 0)
        requestHeapRelease();
    m_room = controller;
    // Fetches still waiting for the previous room become stale here: one started at generation 3
    // finds 4 when it resumes, and currentRoom refuses its result.
    ++m_roomGeneration;
    stopActiveVoice();
    clearVoiceState();
    Q_EMIT voiceStateChanged();
}

// Emits nothing itself; the caller must signal voiceStateChanged afterwards.
void RoomMediaContext::clearVoiceState()
{
    m_listenedHere.clear();
    m_expanded.clear();
    m_fetched.clear();
    m_requested.clear();
    m_inFlight.clear();
    m_failed.clear();
}

void RoomMediaContext::roomChanged()
{
    if (!m_room)
        return;
    // A recalled voice takes its transcript state with it; the keys of a page are few.
    bool dropped = false;
    const auto dropRecalled = [this, &dropped](auto& keys) {
        for (auto it = keys.begin(); it != keys.end();) {
            // Only positive keys are looked up as message ids; other keys are left in place.
            // Erasing returns the next position, so the iterator moves by hand only when the key
            // stays.
            if (*it > 0 && m_room->isMessageRecalled(*it)) {
                it = keys.erase(it);
                dropped = true;
            } else {
                ++it;
            }
        }
    };
    // m_inFlight is not pruned: a running fetch removes its own key when it ends, and discards a
    // transcript for a recalled row through isRecalled.
    dropRecalled(m_expanded);
    dropRecalled(m_requested);
    dropRecalled(m_failed);
    for (auto it = m_fetched.begin(); it != m_fetched.end();) {
        if (it.key() > 0 && m_room->isMessageRecalled(it.key())) {
            it = m_fetched.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped)
        Q_EMIT voiceStateChanged();
}

bool RoomMediaContext::currentRoom(quint64 generation) const
{
    return !m_disposed && generation == m_roomGeneration;
}

// The row may be a copy taken before a wait, so its own recall field is not consulted. The
// controller is asked by message id first, then the list's present row for that seq; a row that
// has left the list counts as recalled only if the controller says so.
bool RoomMediaContext::isRecalled(const RoomChatRow& row) const
{
    if (row.msgId && m_room && m_room->isMessageRecalled(*row.msgId))
        return true;
    const std::optional<RoomChatRow> now = row.seq ? rowOfSeq(*row.seq) : std::nullopt;
    return now && now->recall.has_value();
}

// --- files ---------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> RoomMediaContext::obtainLocalFile(ImFileMeta meta) const
{
    if (!m_fileCache)
        co_return std::nullopt;
    // Copied before the first wait, because setFileCache may replace the member meanwhile. The
    // local path is tried first, so a file already cached is not downloaded again.
    const ImFileCacheAccess access = *m_fileCache;
    const std::optional<QString> cached = co_await access.localPathOf(meta);
    if (cached)
        co_return cached;
    co_return co_await access.download(std::move(meta));
}

QCoro::Task<> RoomMediaContext::openLocalFile(QString path, QString mime) const
{
    // The local shared pointer keeps the desktop object alive until the opening has finished, even
    // if the member changes.
    const std::shared_ptr<ImFileDesktop> desktop = m_desktop;
    if (!desktop)
        co_return;
    // A file of a type that can run is revealed in the file manager, never started.
    co_await openImFile(*desktop, std::move(path), std::move(mime));
}

void RoomMediaContext::saveFile(const QVariantMap& meta)
{
    guardedStart(saveFileNow(roomFileMetaFromVariant(meta)), "room-media.save");
}

QCoro::Task<> RoomMediaContext::saveFileNow(ImFileMeta meta)
{
    // The context can be destroyed during either wait below, so members are touched only after
    // this pointer is checked. The desktop is held locally for the same reason.
    const QPointer<RoomMediaContext> self(this);
    const std::shared_ptr<ImFileDesktop> desktop = m_desktop;
    if (!desktop)
        co_return;
    const std::optional<QString> path = co_await obtainLocalFile(meta);
    if (!self)
        co_return;
    if (!path) {
        if (m_showNotice)
            m_showNotice(HomeRoomResources::kDownloadFailedNotice, true);
        co_return;
    }
    const bool saved = co_await saveImFile(*desktop, *path, meta.mime, meta.name);
    // If the context went away during the save, the save has still run its course and only the
    // notice is omitted.
    if (self && m_showNotice)
        m_showNotice(saved ? HomeRoomResources::kSavedNotice : HomeRoomResources::kNotSavedNotice, false);
}

QCoro::Task<> RoomMediaContext::saveVideo(ImFileMeta meta) { co_await saveFileNow(std::move(meta)); }

QCoro::Task<> RoomMediaContext::openVideoExternally(ImFileMeta meta)
{
    const QPointer<RoomMediaContext> self(this);
    const std::optional<QString> path = co_await obtainLocalFile(meta);
    // A file that cannot be obtained ends this silently, whereas saveFileNow shows a notice.
    if (!self || !path)
        co_return;
    co_await openLocalFile(*path, meta.mime);
}

// --- voice ---------------------------------------------------------------------------------

std::optional<RoomChatRow> RoomMediaContext::rowOfSeq(qint64 seq) const
{
    if (!m_rows || !m_rowsObject || seq < 1)
        return std::nullopt;
    const qsizetype at = m_rows->indexOfSeq(seq);
    if (at < 0)
        return std::nullopt;
    // The row is returned as a copy, so a coroutine can hold it over a wait while the model
    // changes.
    return m_rows->rows().at(at);
}

bool RoomMediaContext::canFetchVoiceTranscript(const RoomChatRow& row) const
{
    return m_fetchTranscript && row.msgId && *row.msgId > 0;
}

std::optional<ImVoiceTranscript> RoomMediaContext::voiceTranscriptFor(const RoomChatRow& row) const
{
    if (const std::optional<qint64> key = roomVoiceTranscriptKey(row)) {
        // A transcript fetched during this visit takes precedence over the one the row carries.
        const auto fetched = m_fetched.constFind(*key);
        if (fetched != m_fetched.cend())
            return *fetched;
    }
    return row.voiceTranscript;
}

bool RoomMediaContext::voiceNeedsLocalListen(const RoomChatRow& row) const
{
    return roomIsReadyVoiceRow(row) && !row.mine && row.listened == false && row.msgId && *row.msgId >= 1
           && !m_listenedHere.contains(*row.msgId);
}

void RoomMediaContext::markVoiceListened(const RoomChatRow& row)
{
    if (!voiceNeedsLocalListen(row))
        return;
    const qint64 messageId = *row.msgId;
    if (m_listenedHere.contains(messageId))
        return;
    // Recorded before the report starts, so another call for the same voice reports nothing more.
    // The mark is also set when there is no service to tell.
    m_listenedHere.insert(messageId);
    Q_EMIT voiceStateChanged();
    if (m_markListened)
        guardedStart(reportListened(messageId), "room-media.voice-listened");
}

// No member is used after the wait: the callback is a local copy and the id a parameter, so the
// report may outlive the context.
QCoro::Task<> RoomMediaContext::reportListened(qint64 messageId)
{
    // The dot stays gone whatever the service says: there is no second report.
    const MarkListened markListened = m_markListened;
    try {
        co_await markListened(messageId);
    } catch (...) {
        Log::w(kRoomMediaLogTag,
               QStringLiteral("voice listen sync failed ") + exceptionTypeName(std::current_exception()));
    }
}

QCoro::Task<> RoomMediaContext::toggleVoiceTranscript(RoomChatRow row)
{
    const std::optional<qint64> key = roomVoiceTranscriptKey(row);
    if (!key || !roomIsReadyVoiceRow(row) || (!row.voiceTranscript && !canFetchVoiceTranscript(row)))
        co_return;
    // remove() is true when the transcript was open, which makes this call the closing one.
    // Fetched text stays in m_fetched, so opening it again shows it without another request.
    if (m_expanded.remove(*key)) {
        Q_EMIT voiceStateChanged();
        co_return;
    }
    m_expanded.insert(*key);
    Q_EMIT voiceStateChanged();
    // Even a row with its own transcript is asked for when it can be; the fetched text then
    // replaces it on display.
    co_await requestVoiceTranscript(std::move(row), *key, false);
}

// With force the once-per-visit check is skipped, but a fetch already running for the key still
// blocks a second one.
QCoro::Task<> RoomMediaContext::requestVoiceTranscript(RoomChatRow row, qint64 key, bool force)
{
    if (!roomIsReadyVoiceRow(row) || m_inFlight.contains(key) || !canFetchVoiceTranscript(row))
        co_return;
    if (!force) {
        // Each voice is fetched by itself at most once per visit of the room.
        if (m_requested.contains(key))
            co_return;
        // Marked before the wait and kept after a failure, so closing and reopening a failed
        // transcript does not retry; a forced call does.
        m_requested.insert(key);
    }
    const QPointer<RoomMediaContext> self(this);
    const quint64 room = m_roomGeneration;
    const qint64 messageId = *row.msgId;
    m_inFlight.insert(key);
    m_failed.remove(key);
    ++m_fetches;
    Q_EMIT voiceStateChanged();
    // The coroutine calls its own copy, since setVoiceService may replace the member while the
    // fetch is waiting.
    const FetchTranscript fetch = m_fetchTranscript;
    try {
        const std::optional<ImVoiceTranscript> transcript = co_await fetch(messageId);
        // Three things may have changed during the wait: the context may be gone, the room left,
        // or the message recalled. In each case the answer is discarded; an empty answer that
        // passes these checks counts as a failure.
        if (self && self->currentRoom(room) && !self->isRecalled(row)) {
            if (transcript)
                self->m_fetched.insert(key, *transcript);
            else
                self->m_failed.insert(key);
        }
    } catch (...) {
        const QString type = exceptionTypeName(std::current_exception());
        if (self && self->currentRoom(room)) {
            Log::w(kRoomMediaLogTag, QStringLiteral("voice transcript fetch failed ") + type);
            self->m_failed.insert(key);
        }
    }
    if (!self || self->m_disposed)
        co_return;
    // After a room change the set was already cleared and may hold the same key for a newer fetch;
    // removing that would let a duplicate start.
    if (self->currentRoom(room))
        self->m_inFlight.remove(key);
    Q_EMIT self->voiceStateChanged();
}

bool RoomMediaContext::offersVoiceTranscript(qint64 seq) const
{
    const std::optional<RoomChatRow> row = rowOfSeq(seq);
    // Matches the opening check of toggleVoiceTranscript except for the key, which is tested only
    // there.
    return row && roomIsReadyVoiceRow(*row) && (row->voiceTranscript || canFetchVoiceTranscript(*row));
}

void RoomMediaContext::toggleVoiceTranscriptOfSeq(qint64 seq)
{
    if (std::optional<RoomChatRow> row = rowOfSeq(seq))
        guardedStart(toggleVoiceTranscript(std::move(*row)), "room-media.voice-transcript");
}

void RoomMediaContext::stopActiveVoice() { RoomVoiceBubbleState::stopActive(); }

void RoomMediaContext::setForwarding(CanForwardRow canForward, ForwardRow forward)
{
    m_canForward = std::move(canForward);
    m_forward = std::move(forward);
}

bool RoomMediaContext::offersForwardOfSeq(qint64 seq) const
{
    // Both callbacks are required, so forwarding is not offered when the row could be judged but
    // not sent on.
    if (!m_canForward || !m_forward)
        return false;
    const std::optional<RoomChatRow> row = rowOfSeq(seq);
    return row && m_canForward(*row);
}

// A true answer from offersForwardOfSeq also establishes that m_forward is set and the row exists,
// which the call and the dereference below rely on.
void RoomMediaContext::forwardSeq(qint64 seq)
{
    // The row is read again: it may have been recalled while the player was open.
    if (offersForwardOfSeq(seq))
        m_forward(*rowOfSeq(seq));
}

} // namespace vandrel
