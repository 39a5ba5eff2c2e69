#pragma once

#include "net/filecache/im_file_http_client.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <QCoroTask>

namespace vandrel {

// The picture in `bytes` decoded to fit `box` (device pixels; the aspect ratio kept, never
// scaled up), turned upright. A null image for anything that is not a picture, for an empty
// box, and for a picture whose header claims more than kMaxRoomImagePixels; Qt's own
// allocation limit stands behind that for the formats that cannot decode smaller.
QImage decodeRoomImage(const QByteArray& bytes, QSize box);
inline constexpr qint64 kMaxRoomImagePixels = 100LL * 1000 * 1000;
// A box no picture within kMaxRoomImagePixels exceeds: decoded into it, a picture keeps every
// pixel it has.
inline constexpr QSize kRoomImageFullResolutionBox{1 << 20, 1 << 20};

// The pictures of room messages, fetched once from the document service (only from an
// address the allow-list accepts, on every redirect hop) and decoded on the thread pool at
// the size they are drawn, so the bubble, the preview's thumbnail and every later look share
// one decoded image. Decoded images are kept up to kMaxCachedBytes and the downloaded bytes up
// to kMaxCachedDownloadBytes, least recently used first out. A decoded image larger than the
// whole cache (a picture at full resolution for the preview) is not kept: it waits in a slot of
// its own for the one view that asked for it, goes to the first that takes it, and is replaced
// by the next. A failed load stays failed until the address is evicted (a tap on "点按重试" or
// "重新加载").
class RoomImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxImageBytes = 40LL * 1024 * 1024;
    static constexpr qint64 kMaxCachedBytes = 96LL * 1024 * 1024;
    static constexpr qint64 kMaxCachedDownloadBytes = 48LL * 1024 * 1024;
    // Past this many addresses, those with nothing decoded or loading are forgotten.
    static constexpr qsizetype kMaxTrackedAddresses = 2048;

    enum class Status { none, loading, ready, failed };

    explicit RoomImageCache(ImFileHttpGetter getter = ImFileHttpClient::getter(), QObject* parent = nullptr);
    ~RoomImageCache() override;

    static RoomImageCache& instance();
    static void setInstance(RoomImageCache* cache);

    // The decoded image when ready; otherwise null, and its load starts unless one runs or it
    // failed. `url` is taken trimmed.
    QImage image(const QString& url, QSize box);
    Status statusOf(const QString& url, QSize box) const;
    // Forgets every decoded size, the bytes and the failures of `url`.
    void evict(const QString& url);
    int downloadCount() const { return m_downloads; }

Q_SIGNALS:
    // A load of `url` ended, with an image or without one.
    void loadEnded(const QString& url);

private:
    struct Pending {
        QString key;
        QString url;
        QSize box;
        quint64 epoch = 0;
    };
    static QString keyOf(const QString& url, QSize box);
    static QCoro::Task<> load(QPointer<RoomImageCache> self, ImFileHttpGetter getter, QByteArray cachedBytes,
                              Pending pending);
    void finish(const Pending& pending, const QByteArray& bytes, const QImage& image);
    void forgetIdleAddresses();

    ImFileHttpGetter m_getter;
    QCache<QString, QImage> m_images;
    QCache<QString, QByteArray> m_bytes;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    // The last decoded image too large for the cache, until it is taken.
    QString m_oversizedKey;
    QImage m_oversized;
    // Keys by address, for eviction.
    QHash<QString, QSet<QString>> m_keysOfUrl;
    // Raised by every eviction of an address: a load begun before it is not kept.
    QHash<QString, quint64> m_epochs;
    int m_downloads = 0;
};

} // namespace vandrel
