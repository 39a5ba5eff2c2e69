#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class QPainter;

namespace vandrel {

// One staged image of the pending-images bar, drawn square with rounded corners the same under
// both scene graphs: the picture is decoded off the UI thread at twice the item's side (turned
// by its EXIF orientation and cut to a centred square, as a cover fit), and rounded as it is
// painted. A source that does not decode ends in "error", where the view shows its glyph.
class PendingImageThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A "file:" address, or a "data:" address with base64 bytes.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // "loading", "ready" or "error" ("loading" also with no source).
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit PendingImageThumbnail(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QString status() const { return m_status; }

    void paint(QPainter* painter) override;

    // The square cover cut of the picture in `bytes` at `side` pixels; null when it does not
    // decode. Blocking: runs on the thread pool.
    static QImage decodeSquare(const QByteArray& bytes, int side);

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

private:
    QCoro::Task<> load(QUrl source, int side, int generation);
    void setStatus(const QString& status);

    QUrl m_source;
    qreal m_radius = 8;
    QString m_status = QStringLiteral("loading");
    QImage m_picture;
    // A newer source drops what an older load brings back.
    int m_generation = 0;
};

} // namespace vandrel
