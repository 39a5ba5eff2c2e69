/*
 * Serves decoded avatar photos from memory and loads absent ones in the background. photo()
 * answers from m_photos, or returns a null image and, unless that key is loading or failed lately,
 * starts load(), which downloads, decodes on the thread pool and ends in finish(). That records
 * the outcome under the same key and emits photoReady(), after which a caller asks again. The
 * containers have no lock, so photo() and finish() must run on one thread.
 */
#include "ui/avatar/avatar_photo_cache.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "records/im/im_errors.h"
#include "records/im/im_url_allow_lists.h"
#include "records/wire_rules.h"
#include "ui/imaging/bounded_image_decode.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

const QString kAvatarPhotoTag = QStringLiteral("avatar");
AvatarPhotoCache* gAvatarPhotoCacheOverride = nullptr;

// A square avatar is cut from the middle, so its shorter side has to fill the square.
qreal avatarDecodeScale(QSize upright, int pixelSide, AvatarPhotoFit fit)
{
    // A 4000 x 3000 photo for a side of 96 gets 96 / 3000 = 0.032 and becomes 128 x 96; the inner
    // max keeps a zero side from dividing.
    if (fit == AvatarPhotoFit::fillSquare)
        return std::min<qreal>(1.0,
                               qreal(pixelSide) / std::max(1, std::min(upright.width(), upright.height())));
    return imageScaleToWidth(upright, pixelSide);
}

// The faces fill a square with the photo's middle: a photo longer than it is wide, or a strip of
// any shape, would otherwise decode whole at the drawn width or height (a 100 x 400,000 strip at
// 160 MB) for a square of it to be shown.
QSize avatarShownPart(QSize upright, AvatarPhotoFit fit)
{
    const int side = std::min(upright.width(), upright.height());
    if (fit == AvatarPhotoFit::fillSquare)
        return QSize(side, side);
    return QSize(upright.width(), std::min(upright.height(), upright.width()));
}

} // namespace

QImage decodeAvatarPhoto(const QByteArray& bytes, int pixelSide, AvatarPhotoFit fit)
{
    if (pixelSide < 1 || bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decodeBoundedImage(
        &buffer, kMaxAvatarPhotoPixels,
        [pixelSide, fit](QSize upright) { return avatarDecodeScale(upright, pixelSide, fit); },
        [fit](QSize upright) { return avatarShownPart(upright, fit); });
}

// Cache costs are counted in KiB, 32768 in all, and finish() has to use the same unit.
AvatarPhotoCache::AvatarPhotoCache(ImFileHttpGetter getter, QObject* parent)
    : QObject(parent)
    , m_getter(std::move(getter))
    , m_photos(kMaxCachedBytes / 1024)
{
}

AvatarPhotoCache::~AvatarPhotoCache()
{
    if (gAvatarPhotoCacheOverride == this)
        gAvatarPhotoCacheOverride = nullptr;
}

AvatarPhotoCache& AvatarPhotoCache::instance()
{
    if (gAvatarPhotoCacheOverride)
        return *gAvatarPhotoCacheOverride;
    static AvatarPhotoCache* const process = new AvatarPhotoCache();
    return *process;
}

void AvatarPhotoCache::setInstance(AvatarPhotoCache* cache) { gAvatarPhotoCacheOverride = cache; }

QString AvatarPhotoCache::keyOf(const QString& url, int pixelSide, AvatarPhotoFit fit)
{
    // The URL is joined on after the arg() calls, so a percent sequence in it is not taken for a
    // place marker.
    return QStringLiteral("%1:%2:").arg(fit == AvatarPhotoFit::fillSquare ? 'f' : 'w').arg(pixelSide) + url;
}

QImage AvatarPhotoCache::photo(const QString& url, int pixelSide, AvatarPhotoFit fit)
{
    const QString trimmed = imTrimmed(url);
    if (trimmed.isEmpty() || pixelSide < 1)
        return {};
    const QString key = keyOf(trimmed, pixelSide, fit);
    if (const QImage* cached = m_photos.object(key))
        return *cached;
    if (m_loading.contains(key))
        return {};
    const auto failed = m_failedAt.constFind(key);
    if (failed != m_failedAt.cend()) {
        // A failure at 1,000,000 ms holds off asks until 1,300,000 ms, when the entry goes and a
        // new load starts.
        if (Clock::instance().nowMs() - *failed
            < std::chrono::duration_cast<std::chrono::milliseconds>(kRetryAfterFailure).count())
            return {};
        m_failedAt.erase(failed);
    }
    // Marked before the start: a load that ended inside guardedStart() would otherwise leave its
    // key here for good.
    m_loading.insert(key);
    ++m_downloads;
    guardedStart(load(QPointer(this), m_getter, Pending{key, trimmed, pixelSide, fit}),
                 "AvatarPhotoCache.load");
    return {};
}

QCoro::Task<> AvatarPhotoCache::load(QPointer<AvatarPhotoCache> self, ImFileHttpGetter getter,
                                     Pending pending)
{
    QImage image;
    try {
        const QByteArray bytes =
            co_await downloadImFileInMemory(std::move(getter), pending.url, kMaxPhotoBytes);
        QCoro::Task<QImage> decode = runOnThreadPool([bytes, side = pending.pixelSide, fit = pending.fit] {
            return decodeAvatarPhoto(bytes, side, fit);
        });
        image = co_await std::move(decode);
    } catch (const ImFileTransferError& error) {
        // The image stays null here and below, so finish() still runs; an exception leaving load()
        // would keep the key in m_loading and block later asks.
        Log::w(kAvatarPhotoTag, QStringLiteral("photo not loaded: ") + error.reason());
    } catch (...) {
        Log::w(kAvatarPhotoTag,
               QStringLiteral("photo not loaded: ") + errorTypeName(std::current_exception()));
    }
    if (!self)
        co_return;
    self->finish(pending, image);
}

void AvatarPhotoCache::finish(const Pending& pending, const QImage& image)
{
    m_loading.remove(pending.key);
    // A 96 x 96 photo at 4 bytes a pixel is 36,864 bytes, a cost of 36; the cache owns the
    // inserted copy.
    if (image.isNull())
        m_failedAt.insert(pending.key, Clock::instance().nowMs());
    else
        m_photos.insert(pending.key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    // Sent after the containers are updated, so a slot that calls photo() at once sees the
    // outcome.
    Q_EMIT photoReady(pending.url);
}

} // namespace vandrel
