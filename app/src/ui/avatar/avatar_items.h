#pragma once

#include "ui/avatar/avatar_photo_cache.h"

#include <QImage>
#include <QMetaObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QPainter;

namespace vandrel {

// The two avatars of the messaging screens, each one painted item that draws the same under
// both scene graphs: photos come decoded at their drawn size from AvatarPhotoCache and are
// rounded as they are painted, grids and glyphs are drawn here. The side is the item's width.
class AvatarPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit AvatarPaintedItem(QQuickItem* parent = nullptr);
    ~AvatarPaintedItem() override;

protected:
    // Decides, on the UI thread, what the next paint draws: the shape and the photos it needs
    // (paint() may run on the render thread and only reads what this left), then asks for it.
    virtual void refresh() = 0;
    // The URLs whose loads this item waits for: when one ends the item refreshes.
    virtual bool waitsFor(const QString& url) const = 0;
    // The photo of `url` at `side` logical pixels on this item's screen; null until loaded.
    QImage photoFor(const QString& url, qreal side, AvatarPhotoFit fit) const;
    qreal side() const { return qMin(width(), height()); }
    // Draws what `paintContent` paints at the item's pixel density into a rounded square.
    void paintRounded(QPainter* painter, qreal side, qreal radius,
                      const std::function<void(QPainter&, qreal)>& paintContent) const;
    // Refreshes once the event loop comes back, however many changes come before.
    void scheduleRefresh();

private:
    QMetaObject::Connection m_photoConnection;
    // The pixel density the last refresh saw; paint() reads it.
    qreal m_ratio = 1;
    bool m_refreshQueued = false;
};

// A room or a person: the photo when one is known, else a grid of up to nine member tiles for a
// group, else the group symbol or the first character of the name.
// The base is named with its namespace: the QML tools find a base class only by its full name.
class RoomAvatar : public vandrel::AvatarPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY avatarChanged)
    // true, false or undefined; undefined lets the tiles decide.
    Q_PROPERTY(QVariant isGroup READ isGroup WRITE setIsGroup NOTIFY avatarChanged)
    Q_PROPERTY(QString photoUrl READ photoUrl WRITE setPhotoUrl NOTIFY avatarChanged)
    // Maps with "label", "avatarUrl" (text or undefined) and "isAgent".
    Q_PROPERTY(QVariantList avatarTiles READ avatarTiles WRITE setAvatarTiles NOTIFY avatarChanged)
    // What is drawn now: "photo", "grid", "group" or "initial" (for tests and accessibility).
    Q_PROPERTY(QString shape READ shape NOTIFY shapeChanged)
    // Cut to a circle instead of the rounded square of the messaging screens (the account's
    // face).
    Q_PROPERTY(bool circular READ circular WRITE setCircular NOTIFY avatarChanged)

public:
    explicit RoomAvatar(QQuickItem* parent = nullptr);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    QVariant isGroup() const;
    void setIsGroup(const QVariant& isGroup);
    const QString& photoUrl() const { return m_photoUrl; }
    void setPhotoUrl(const QString& url);
    const QVariantList& avatarTiles() const { return m_tiles; }
    void setAvatarTiles(const QVariantList& tiles);
    QString shape() const { return m_shape; }
    bool circular() const { return m_circular; }
    void setCircular(bool circular);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void avatarChanged();
    void shapeChanged();

protected:
    void refresh() override;
    bool waitsFor(const QString& url) const override;

private:
    struct Tile {
        QString label;
        QString avatarUrl;
        bool isAgent = false;
        QImage photo;
    };
    void setShape(const QString& shape);
    void paintGrid(QPainter& painter, qreal side) const;
    void paintBadge(QPainter& painter, qreal side, bool group) const;

    QString m_title;
    std::optional<bool> m_isGroup;
    QString m_photoUrl;
    QVariantList m_tiles;
    QString m_shape = QStringLiteral("initial");
    bool m_circular = false;
    // What refresh() decided for paint().
    QImage m_photo;
    QList<Tile> m_shownTiles;
};

// An AI agent: its own picture when it has one, else a glyph square by its runtime kind.
class AgentAvatarFace : public vandrel::AvatarPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY avatarChanged)
    // Whether the default look's shadow belongs under this avatar at its width (the view draws
    // it: a painted item cannot draw outside itself).
    Q_PROPERTY(bool castsShadow READ castsShadow NOTIFY avatarChanged)
    // "photo" or "glyph".
    Q_PROPERTY(QString shape READ shape NOTIFY shapeChanged)

public:
    explicit AgentAvatarFace(QQuickItem* parent = nullptr);

    const QString& kind() const { return m_kind; }
    void setKind(const QString& kind);
    const QString& avatarUrl() const { return m_avatarUrl; }
    void setAvatarUrl(const QString& url);
    bool castsShadow() const;
    QString shape() const { return m_shape; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void avatarChanged();
    void shapeChanged();

protected:
    void refresh() override;
    bool waitsFor(const QString& url) const override;

private:
    void setShape(const QString& shape);

    QString m_kind;
    QString m_avatarUrl;
    QString m_shape = QStringLiteral("glyph");
    QImage m_photo;
};

} // namespace vandrel
