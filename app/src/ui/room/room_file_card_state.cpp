/*
 * Keeps a card's cached path, download progress and status in step with its row body and media
 * context. setMedia() and setBody() call restart() when the cache or the file differs, and that
 * clears what was found and starts probe(); activate() starts open(). Both coroutines take a
 * snapshot before they wait and test it with current() before they write to the card. The status
 * getters compute from the body and these fields on each read, so a view rereads them on
 * stateChanged.
 */
#include "ui/room/room_file_card_state.h"

#include "base/platform/guarded_start.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// A name other than the two tested, an empty one included, counts as sent.
RoomRowState fileCardRowState(const QString& name)
{
    if (name == QLatin1String("pending"))
        return RoomRowState::pending;
    if (name == QLatin1String("failed"))
        return RoomRowState::failed;
    return RoomRowState::sent;
}

} // namespace

RoomFileCardState::RoomFileCardState(QObject* parent)
    : QObject(parent)
{
}

// QPointers to the card are cleared only later, in the QObject destructor; from here on the flag
// already makes current() answer false.
RoomFileCardState::~RoomFileCardState() { m_disposed = true; }

void RoomFileCardState::setMedia(RoomMediaContext* media)
{
    if (media == m_media)
        return;
    // Without this the former context would go on restarting the card. For the first context the
    // connection is still empty and the call does nothing.
    disconnect(m_cacheSubscription);
    m_media = media;
    if (media) {
        m_cacheSubscription = connect(media, &RoomMediaContext::fileCacheChanged, this,
                                      guarded(
                                          [this] {
                                              // m_cache is the access the last restart saw. A
                                              // signal that leaves it equal keeps the path found
                                              // and a download under way.
                                              if (cacheAccess() != m_cache)
                                                  restart();
                                          },
                                          "room-file.cache"));
    }
    Q_EMIT inputsChanged();
    if (cacheAccess() != m_cache)
        restart();
}

void RoomFileCardState::setBody(const QVariantMap& body)
{
    if (body == m_body)
        return;
    m_body = body;
    Q_EMIT inputsChanged();
    // Only another file starts over; the send state and the upload keep what the card found.
    if (roomFileMetaFingerprint(meta()) != m_fingerprint)
        restart();
    else
        Q_EMIT stateChanged();
}

ImFileMeta RoomFileCardState::meta() const
{
    return roomFileMetaFromVariant(m_body.value(QStringLiteral("meta")).toMap());
}

bool RoomFileCardState::mine() const { return m_body.value(QStringLiteral("mine")).toBool(); }

QString RoomFileCardState::rowState() const { return m_body.value(QStringLiteral("rowState")).toString(); }

// The context is held by a QPointer, so one that was destroyed reads as no cache.
std::optional<ImFileCacheAccess> RoomFileCardState::cacheAccess() const
{
    return m_media ? m_media->fileCache() : std::nullopt;
}

// The card's own download goes before the upload, even while its percentage is unknown. A missing
// uploadPercent reads as -1 and gives none, 0 gives 0, and 120 is cut to 100.
std::optional<int> RoomFileCardState::shownPercent() const
{
    if (m_downloading)
        return m_downloadPercent;
    const int upload = m_body.value(QStringLiteral("uploadPercent"), -1).toInt();
    return upload >= 0 ? std::optional<int>(std::min(upload, 100)) : std::nullopt;
}

// A path counts only for the file it was found for: after the body moves to another file the
// fingerprints differ, and the old path no longer shows as a copy.
bool RoomFileCardState::hasLocalCopy() const
{
    return m_localPath.has_value() && m_localFingerprint == roomFileMetaFingerprint(meta());
}

QString RoomFileCardState::statusText() const
{
    // A text supplied by the body replaces the computed one; statusColor() takes no notice of it
    // and keeps the computed tone.
    if (m_body.value(QStringLiteral("hasStatusText")).toBool())
        return m_body.value(QStringLiteral("statusText")).toString();
    return roomFileCardStatus(m_body.value(QStringLiteral("ambiguous")).toBool(), m_downloading,
                              hasLocalCopy(), mine(), shownPercent(), fileCardRowState(rowState()))
        .text;
}

QColor RoomFileCardState::statusColor() const
{
    return roomFileStatusColor(roomFileCardStatus(m_body.value(QStringLiteral("ambiguous")).toBool(),
                                                  m_downloading, hasLocalCopy(), mine(), shownPercent(),
                                                  fileCardRowState(rowState()))
                                   .tone);
}

bool RoomFileCardState::progressShown() const
{
    // A percentage alone is not enough: an upload shows its bar only on the user's own row while
    // that is pending. A download of unknown size has no percentage and so no bar.
    return shownPercent().has_value()
           && (m_downloading || (mine() && rowState() == QLatin1String("pending")));
}

RoomFileCardState::Snapshot RoomFileCardState::snapshot() const
{
    return Snapshot{m_generation, roomFileMetaFingerprint(meta()), cacheAccess()};
}

// The generation alone would not do: setBody() and setMedia() store the new input and emit
// inputsChanged before restart() raises the number. Comparing file and cache as well covers that
// gap.
bool RoomFileCardState::current(const Snapshot& snapshot) const
{
    return !m_disposed && snapshot.generation == m_generation
           && snapshot.fingerprint == roomFileMetaFingerprint(meta()) && snapshot.cache == cacheAccess();
}

void RoomFileCardState::restart()
{
    // Raised first, so that every answer still awaited is out of date before the fields are
    // cleared. A running download is not stopped here; its reports just no longer match.
    ++m_generation;
    m_fingerprint = roomFileMetaFingerprint(meta());
    m_cache = cacheAccess();
    m_localPath.reset();
    m_localFingerprint.reset();
    m_downloading = false;
    m_downloadPercent.reset();
    Q_EMIT stateChanged();
    // Last, because the probe's snapshot must carry the new generation, file and cache.
    guardedStart(probe(), "room-file.probe");
}

QCoro::Task<> RoomFileCardState::probe()
{
    const std::optional<ImFileCacheAccess> cache = cacheAccess();
    if (!cache || meta().resourceId().isEmpty())
        co_return;
    const QPointer<RoomFileCardState> self(this);
    const Snapshot started = snapshot();
    // Counts only the probes that reach the cache, not those that returned above.
    ++m_probes;
    const std::optional<QString> path = co_await cache->localPathOf(meta());
    // The card may be gone or restarted after the wait. A miss writes nothing, so it cannot wipe a
    // path that open() found meanwhile.
    if (!self || !self->current(started) || !path)
        co_return;
    self->m_localPath = path;
    self->m_localFingerprint = started.fingerprint;
    Q_EMIT self->stateChanged();
}

void RoomFileCardState::activate()
{
    // The user's own file opens only once its row is sent; a file from someone else has no such
    // condition.
    if (!cacheAccess() || m_downloading || (mine() && rowState() != QLatin1String("sent")))
        return;
    guardedStart(open(), "room-file.open");
}

// Relies on activate() having checked that there is a cache, since it is dereferenced without a
// test. Context, cache and file are copied before the first wait, so the later steps work on the
// file that was tapped.
QCoro::Task<> RoomFileCardState::open()
{
    const QPointer<RoomFileCardState> self(this);
    const QPointer<RoomMediaContext> media = m_media;
    const std::optional<ImFileCacheAccess> cache = cacheAccess();
    const Snapshot started = snapshot();
    const ImFileMeta file = meta();
    // Asks the cache again instead of using m_localPath, which may come from an earlier probe.
    std::optional<QString> path = co_await cache->localPathOf(file);
    if (!self || !self->current(started))
        co_return;
    if (path) {
        if (self->m_localPath != path || self->m_localFingerprint != started.fingerprint) {
            self->m_localPath = path;
            self->m_localFingerprint = started.fingerprint;
            Q_EMIT self->stateChanged();
        }
    } else {
        self->m_downloading = true;
        self->m_downloadPercent = 0;
        Q_EMIT self->stateChanged();
        // The callback holds its own copies of the pointer and the snapshot, so a report that
        // comes after the card went or restarted is dropped.
        const auto onProgress = [self, started](qint64 received, qint64 total) {
            if (!self || !self->current(started))
                return;
            // With 1 of 3 bytes received this gives 33. A total below 1 means the size is unknown:
            // no percentage, and no division by zero.
            self->m_downloadPercent =
                total < 1
                    ? std::nullopt
                    : std::optional<int>(std::clamp<int>(int(std::lround(received * 100.0 / total)), 0, 100));
            Q_EMIT self->stateChanged();
        };
        path = co_await cache->download(file, onProgress);
        // An outdated download leaves the fields alone: restart() has reset them, and a newer
        // download may be using them.
        if (!self || !self->current(started))
            co_return;
        self->m_downloading = false;
        self->m_localPath = path;
        // A failed download has no path, so the fingerprint is cleared with it and the card shows
        // no local copy.
        self->m_localFingerprint = path ? std::optional<QString>(started.fingerprint) : std::nullopt;
        self->m_downloadPercent.reset();
        Q_EMIT self->stateChanged();
        if (!path)
            co_return;
    }
    // The context is guarded separately from the card, as it can go away during the download.
    if (media)
        co_await media->openLocalFile(*path, file.mime);
}

} // namespace vandrel
