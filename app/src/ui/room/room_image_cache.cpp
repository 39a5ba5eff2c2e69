/*
 * Loads room pictures on demand and keeps them per address and box size. A view calls image(); a
 * miss returns null and starts load(), which downloads or reuses the bytes, decodes them on the
 * thread pool and hands the result to finish(). That stores the image or marks the key failed,
 * then emits loadEnded so the view can ask again. The loading and failed sets keep repeated asks
 * from starting the same work twice, and evict() clears them for an address.
 */
#include "ui/room/room_image_cache.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "records/im/im_url_allow_lists.h"
#include "records/wire_rules.h"
#include "ui/imaging/bounded_image_decode.h"

#include <QBuffer>

#include <utility>

namespace vandrel {

namespace {

const QString kRoomImageTag = QStringLiteral("im-image");
RoomImageCache* gRoomImageCacheOverride = nullptr;

} // namespace

QImage decodeRoomImage(const QByteArray& bytes, QSize box)
{
    if (box.width() < 1 || box.height() < 1 || bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // The box is upright; a picture that its orientation turns lies the other way round.
    return decodeBoundedImage(&buffer, kMaxRoomImagePixels,
                              [box](QSize upright) { return imageScaleToFit(upright, box); });
}

// Both caches count cost in KiB: 96 MiB becomes a limit of 98304 and 48 MiB one of 49152. Every
// insert must use the same unit.
RoomImageCache::RoomImageCache(ImFileHttpGetter getter, QObject* parent)
    : QObject(parent)
    , m_getter(std::move(getter))
    , m_images(kMaxCachedBytes / 1024)
    , m_bytes(kMaxCachedDownloadBytes / 1024)
{
}

RoomImageCache::~RoomImageCache()
{
    // Without this, instance() would go on returning a destroyed override.
    if (gRoomImageCacheOverride == this)
        gRoomImageCacheOverride = nullptr;
}

RoomImageCache& RoomImageCache::instance()
{
    if (gRoomImageCacheOverride)
        return *gRoomImageCacheOverride;
    // Created on first use and never deleted, so it is not torn down among the other statics at
    // exit.
    static RoomImageCache* const process = new RoomImageCache();
    return *process;
}

void RoomImageCache::setInstance(RoomImageCache* cache) { gRoomImageCacheOverride = cache; }

// The box is part of the key, so one address drawn at two sizes has two entries: "320x240:" and
// "64x64:" before the same address.
QString RoomImageCache::keyOf(const QString& url, QSize box)
{
    return QStringLiteral("%1x%2:").arg(box.width()).arg(box.height()) + url;
}

RoomImageCache::Status RoomImageCache::statusOf(const QString& url, QSize box) const
{
    const QString key = keyOf(imTrimmed(url), box);
    if (m_images.contains(key) || (!m_oversizedKey.isEmpty() && key == m_oversizedKey))
        return Status::ready;
    if (m_loading.contains(key))
        return Status::loading;
    if (m_failed.contains(key))
        return Status::failed;
    return Status::none;
}

QImage RoomImageCache::image(const QString& url, QSize box)
{
    const QString trimmed = imTrimmed(url);
    if (trimmed.isEmpty() || box.width() < 1 || box.height() < 1)
        return {};
    const QString key = keyOf(trimmed, box);
    if (const QImage* cached = m_images.object(key))
        return *cached;
    // The slot is emptied as it is read, so a second ask for the same key starts a new load.
    if (!m_oversizedKey.isEmpty() && key == m_oversizedKey) {
        m_oversizedKey.clear();
        return std::exchange(m_oversized, QImage());
    }
    if (m_loading.contains(key) || m_failed.contains(key))
        return {};
    // The key is recorded before load() is called, because a QCoro task starts running at once and
    // finish() expects to find its bookkeeping done.
    m_loading.insert(key);
    if (m_keysOfUrl.size() >= kMaxTrackedAddresses)
        forgetIdleAddresses();
    m_keysOfUrl[trimmed].insert(key);
    const QByteArray* bytes = m_bytes.object(trimmed);
    if (!bytes)
        ++m_downloads;
    // The bytes are passed by value, since the cache may drop its own copy while the load is
    // waiting. The epoch is noted now for finish() to compare.
    guardedStart(load(QPointer(this), m_getter, bytes ? *bytes : QByteArray(),
                      Pending{key, trimmed, box, m_epochs.value(trimmed)}),
                 "RoomImageCache.load");
    return {};
}

void RoomImageCache::evict(const QString& url)
{
    const QString trimmed = imTrimmed(url);
    // A load started at epoch 0 finds 1 when it finishes and is discarded without a signal. Its
    // key also leaves m_loading below, so a new load can start at once.
    ++m_epochs[trimmed];
    m_bytes.remove(trimmed);
    for (const QString& key : m_keysOfUrl.take(trimmed)) {
        if (key == m_oversizedKey) {
            m_oversizedKey.clear();
            m_oversized = QImage();
        }
        m_images.remove(key);
        m_failed.remove(key);
        m_loading.remove(key);
    }
}

void RoomImageCache::forgetIdleAddresses()
{
    // The decoded images leave the cache by themselves; what is remembered of their addresses
    // goes with them, and failures are forgotten (they are asked for once more at most).
    m_failed.clear();
    for (auto it = m_keysOfUrl.begin(); it != m_keysOfUrl.end();) {
        bool held = false;
        for (const QString& key : std::as_const(it.value()))
            held = held || m_images.contains(key) || m_loading.contains(key) || key == m_oversizedKey;
        // Addresses still in use stay, so the tracked count can pass kMaxTrackedAddresses when all
        // of them are held.
        if (held) {
            ++it;
        } else {
            m_epochs.remove(it.key());
            it = m_keysOfUrl.erase(it);
        }
    }
}

QCoro::Task<> RoomImageCache::load(QPointer<RoomImageCache> self, ImFileHttpGetter getter,
                                   QByteArray cachedBytes, Pending pending)
{
    QByteArray bytes = std::move(cachedBytes);
    QImage image;
    try {
        if (bytes.isEmpty())
            bytes = co_await downloadImFileInMemory(std::move(getter), pending.url, kMaxImageBytes);
        QCoro::Task<QImage> decode =
            runOnThreadPool([bytes, box = pending.box] { return decodeRoomImage(bytes, box); });
        image = co_await std::move(decode);
    } catch (const ImFileTransferError& error) {
        Log::w(kRoomImageTag, QStringLiteral("image not loaded: ") + error.reason());
    } catch (...) {
        Log::w(kRoomImageTag,
               QStringLiteral("image not loaded: ") + exceptionTypeName(std::current_exception()));
    }
    if (!self)
        co_return;
    self->finish(pending, bytes, image);
}

void RoomImageCache::finish(const Pending& pending, const QByteArray& bytes, const QImage& image)
{
    // An eviction since the start: the next ask loads afresh.
    if (m_epochs.value(pending.url) != pending.epoch)
        return;
    m_loading.remove(pending.key);
    if (image.isNull()) {
        m_failed.insert(pending.key);
    } else {
        // At least 1, so that tiny images are not free. A 1000x800 image at 4 bytes a pixel costs
        // 3125; a 6000x5000 one costs 117187, above the limit of 98304, and goes to the slot.
        const qsizetype cost = qMax<qsizetype>(1, image.sizeInBytes() / 1024);
        if (cost > m_images.maxCost()) {
            // QCache would drop it at once, and the view would ask again and again.
            m_oversizedKey = pending.key;
            m_oversized = image;
        } else {
            m_images.insert(pending.key, new QImage(image), cost);
        }
        // Bytes are kept only after a successful decode, so a retry after a failure downloads
        // again.
        if (!bytes.isEmpty() && !m_bytes.contains(pending.url))
            m_bytes.insert(pending.url, new QByteArray(bytes), qMax<qsizetype>(1, bytes.size() / 1024));
    }
    // Emitted last, so a view that asks again from its handler already sees the new state.
    Q_EMIT loadEnded(pending.url);
}

} // namespace vandrel
