#pragma once

#include "records/im/im_file_records.h"
#include "state/filecache/im_file_cache_access.h"
#include "ui/room/room_media_context.h"

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// The state of one room file card: whether the file lies in the cache (probed when the card
// appears and whenever its file or the cache changes), a download it started and how far it
// got, and the status line it shows. A tap opens the cached copy, or downloads it first. Every
// change of the file or of the cache raises a generation; a probe, a progress report or a
// download that answers for an older one changes nothing.
class RoomFileCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::RoomMediaContext* media READ media WRITE setMedia NOTIFY inputsChanged)
    // The row's media body (roomMediaBodyOf): the file, mine, the row state, the upload.
    Q_PROPERTY(QVariantMap body READ body WRITE setBody NOTIFY inputsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY stateChanged)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY stateChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY stateChanged)
    Q_PROPERTY(bool hasLocalCopy READ hasLocalCopy NOTIFY stateChanged)

public:
    explicit RoomFileCardState(QObject* parent = nullptr);
    ~RoomFileCardState() override;

    RoomMediaContext* media() const { return m_media; }
    void setMedia(RoomMediaContext* media);
    QVariantMap body() const { return m_body; }
    void setBody(const QVariantMap& body);

    QString statusText() const;
    QColor statusColor() const;
    bool progressShown() const;
    qreal progress() const { return shownPercent().value_or(0) / 100.0; }
    bool downloading() const { return m_downloading; }
    bool hasLocalCopy() const;
    quint64 generation() const { return m_generation; }
    int probes() const { return m_probes; }

    // The card's tap.
    Q_INVOKABLE void activate();

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    struct Snapshot {
        quint64 generation = 0;
        QString fingerprint;
        std::optional<ImFileCacheAccess> cache;
    };

    ImFileMeta meta() const;
    bool mine() const;
    QString rowState() const;
    std::optional<int> shownPercent() const;
    std::optional<ImFileCacheAccess> cacheAccess() const;
    Snapshot snapshot() const;
    bool current(const Snapshot& snapshot) const;
    void restart();
    QCoro::Task<> probe();
    QCoro::Task<> open();

    QPointer<RoomMediaContext> m_media;
    QMetaObject::Connection m_cacheSubscription;
    QVariantMap m_body;
    QString m_fingerprint;
    std::optional<ImFileCacheAccess> m_cache;
    std::optional<QString> m_localPath;
    std::optional<QString> m_localFingerprint;
    bool m_downloading = false;
    std::optional<int> m_downloadPercent;
    quint64 m_generation = 0;
    int m_probes = 0;
    bool m_disposed = false;
};

} // namespace vandrel
