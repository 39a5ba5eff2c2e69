#pragma once

#include "net/filecache/im_file_http_client.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>

namespace vandrel {

// How a photo is made to fit its place: a room, person or tile photo is cropped to fill its
// square, so its shorter side is what counts; an agent's picture is decoded at the drawn width.
enum class AvatarPhotoFit { fillSquare, width };

// The photo in `bytes` decoded once at the size it is drawn: for fillSquare the shorter side
// becomes `pixelSide`, for width the width does; the aspect ratio is kept and nothing is scaled
// up. Only what a square face shows is decoded: the middle square for fillSquare, and for width
// no more height than width, so no shape of photo decodes to more than `pixelSide` squared. A
// null image for anything that is not a picture, for a side below 1, and for a picture whose
// header claims more than kMaxAvatarPhotoPixels.
QImage decodeAvatarPhoto(const QByteArray& bytes, int pixelSide, AvatarPhotoFit fit);
inline constexpr qint64 kMaxAvatarPhotoPixels = 40LL * 1000 * 1000;

// The photos of avatars, fetched from the document service and decoded once per drawn size.
// A photo is asked for by URL, drawn side in device pixels and fit; the first ask starts the
// download (only for an address the document allow-list accepts, on every redirect hop) and the
// decoding on the thread pool, and photoReady tells the items to draw again. Decoded photos are
// kept up to kMaxCachedBytes, least recently used first out; an address that failed is not asked
// again for kRetryAfterFailure.
class AvatarPhotoCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxPhotoBytes = 8LL * 1024 * 1024;
    static constexpr qint64 kMaxCachedBytes = 32LL * 1024 * 1024;
    static constexpr std::chrono::minutes kRetryAfterFailure{5};

    explicit AvatarPhotoCache(ImFileHttpGetter getter = ImFileHttpClient::getter(),
                              QObject* parent = nullptr);
    ~AvatarPhotoCache() override;

    // The cache the avatar items use: one per process unless a test installed another.
    static AvatarPhotoCache& instance();
    static void setInstance(AvatarPhotoCache* cache);

    // The photo when it is ready; otherwise a null image, and its load starts unless one runs
    // or the address failed lately. `url` is taken trimmed.
    QImage photo(const QString& url, int pixelSide, AvatarPhotoFit fit);
    // Downloads started so far.
    int downloadCount() const { return m_downloads; }

Q_SIGNALS:
    // A load of `url` ended, with a photo or without one.
    void photoReady(const QString& url);

private:
    struct Pending {
        QString key;
        QString url;
        int pixelSide = 0;
        AvatarPhotoFit fit = AvatarPhotoFit::fillSquare;
    };
    static QString keyOf(const QString& url, int pixelSide, AvatarPhotoFit fit);
    static QCoro::Task<> load(QPointer<AvatarPhotoCache> self, ImFileHttpGetter getter, Pending pending);
    void finish(const Pending& pending, const QImage& image);

    ImFileHttpGetter m_getter;
    QCache<QString, QImage> m_photos;
    QSet<QString> m_loading;
    // Key → when its load failed (ms on the application clock).
    QHash<QString, qint64> m_failedAt;
    int m_downloads = 0;
};

} // namespace vandrel
