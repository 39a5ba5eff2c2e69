#pragma once

#include <QImage>
#include <QMetaObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// A room picture from RoomImageCache, decoded once to fit `decodeWidth` × `decodeHeight`
// device pixels and painted into the item with contain or cover, rounded by `radius` as it is
// painted (the same under both scene graphs). `attempt` is part of its identity: a new attempt
// asks the cache again, which a retry has emptied for the address first.
class RoomNetworkImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY sourceChanged)
    Q_PROPERTY(int decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY sourceChanged)
    // 0: as high as the width allows for the bubble's 190 × 260.
    Q_PROPERTY(int decodeHeight READ decodeHeight WRITE setDecodeHeight NOTIFY sourceChanged)
    Q_PROPERTY(int attempt READ attempt WRITE setAttempt NOTIFY sourceChanged)
    Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY styleChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY styleChanged)
    // "url#attempt": the identity of the load shown.
    Q_PROPERTY(QString identity READ identity NOTIFY sourceChanged)
    // "loading", "ready" or "failed".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // The image was in the cache when asked for: it needs no fade.
    Q_PROPERTY(bool readyAtOnce READ readyAtOnce NOTIFY statusChanged)
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY statusChanged)

public:
    explicit RoomNetworkImage(QQuickItem* parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString& url);
    int decodeWidth() const { return m_decodeWidth; }
    void setDecodeWidth(int width);
    int decodeHeight() const { return m_decodeHeight; }
    void setDecodeHeight(int height);
    int attempt() const { return m_attempt; }
    void setAttempt(int attempt);
    bool cover() const { return m_cover; }
    void setCover(bool cover);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QString identity() const { return m_url + QLatin1Char('#') + QString::number(m_attempt); }
    QString status() const { return m_status; }
    bool readyAtOnce() const { return m_readyAtOnce; }
    QSize decodedSize() const { return m_image.size(); }

    // Forgets the address in the shared cache (a retry's first step).
    Q_INVOKABLE static void evict(const QString& url);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void styleChanged();
    void statusChanged();

private:
    QSize box() const;
    void request();
    void onLoadEnded(const QString& url);
    void setStatus(const QString& status, bool atOnce);

    QString m_url;
    int m_decodeWidth = 0;
    int m_decodeHeight = 0;
    int m_attempt = 0;
    bool m_cover = false;
    qreal m_radius = 0;
    QString m_status = QStringLiteral("loading");
    bool m_readyAtOnce = false;
    QImage m_image;
    QMetaObject::Connection m_subscription;
};

} // namespace vandrel
