#pragma once

#include "ui/room/room_marquee_geometry.h"
#include "ui/room/room_page_state.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vandrel {

class Timer;

// The rubber band of the desktop room page: a primary-button mouse drag that starts on an empty
// part of the message list draws a band, hits every forwardable message whose bubble overlaps it
// vertically, scrolls the list while the pointer rests near its top or bottom edge, and on
// release turns multi-selection on with the hit messages.
//
// The message area's pointer handler feeds it the press, moves and release in viewport (list)
// coordinates; the rows register their bubbles. Items that carry a true `marqueeStartBlocker`
// property (bubbles, avatars, the row controls, time separators, the unread divider, management
// rows) never start a band. Bubbles measured once stay in the projection for the whole drag, so
// what scrolled away stays hit; a measured bubble that moved under the band means the layout
// shifted, and the band is dropped.
class RoomMarquee : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(vandrel::RoomPageState* pageState READ pageState WRITE setPageState NOTIFY inputsChanged)
    // The message list; its box is the viewport.
    Q_PROPERTY(QQuickItem* viewport READ viewport WRITE setViewport NOTIFY inputsChanged)
    // The item that holds keyboard focus during a drag, so Escape reaches it.
    Q_PROPERTY(QQuickItem* focusTarget READ focusTarget WRITE setFocusTarget NOTIFY inputsChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool tracking READ tracking NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    // The band in viewport coordinates; empty when none is drawn.
    Q_PROPERTY(QRectF band READ band NOTIFY changed)

public:
    explicit RoomMarquee(QObject* parent = nullptr);
    ~RoomMarquee() override;

    RoomPageState* pageState() const { return m_page; }
    void setPageState(RoomPageState* page);
    QQuickItem* viewport() const { return m_viewport; }
    void setViewport(QQuickItem* viewport);
    QQuickItem* focusTarget() const { return m_focusTarget; }
    void setFocusTarget(QQuickItem* item);

    bool enabled() const;
    bool tracking() const { return m_tracking; }
    bool active() const { return m_active; }
    QRectF band() const { return m_band.value_or(QRectF()); }
    QList<qint64> hitSeqs() const { return m_hitSeqs; }

    // A press at `point` (viewport coordinates): true when it starts tracking (the caller then
    // keeps the pointer); false leaves it to the list and the controls under it.
    Q_INVOKABLE bool press(QPointF point, int buttons, bool mouse);
    Q_INVOKABLE void move(QPointF point);
    Q_INVOKABLE void release();
    // Escape, a pointer cancel, a lost grab.
    Q_INVOKABLE void cancel() { cancelWith(true, true, true); }
    Q_INVOKABLE void registerBubble(QQuickItem* bubble, const QVariant& seq);
    Q_INVOKABLE void releaseBubble(QQuickItem* bubble);

    // Whether a press at `point` may start a band (enabled, the room in front of the user,
    // inside, clear of the scroll bar strip and of every start blocker).
    bool startAllowed(QPointF point, int buttons, bool mouse) const;
    // One auto-scroll frame `elapsedUs` microseconds after activation (the ticker's time).
    void tick(qint64 elapsedUs);
    // The list's axis for the geometry: the room list runs from its bottom up.
    RoomMarqueeAxis axis() const { return RoomMarqueeAxis::up; }

Q_SIGNALS:
    void inputsChanged();
    void enabledChanged();
    void changed();

private:
    void cancelWith(bool notify, bool rescanReads, bool restoreFocus);
    void refreshProjection();
    void watchPage();
    void watchController();
    std::optional<qreal> scrollOffset() const;
    bool hasBlockerAt(QPointF point) const;

    QPointer<RoomPageState> m_page;
    QPointer<QQuickItem> m_viewport;
    QPointer<QQuickItem> m_focusTarget;
    QList<QMetaObject::Connection> m_pageConnections;
    QMetaObject::Connection m_widthConnection;
    QMetaObject::Connection m_controllerConnection;

    bool m_tracking = false;
    bool m_active = false;
    bool m_limitNoticeShown = false;
    bool m_readRescanPending = false;
    std::optional<QPointF> m_start;
    std::optional<QPointF> m_contentStart;
    std::optional<QPointF> m_current;
    std::optional<QRectF> m_band;
    QList<qint64> m_hitSeqs;
    QList<RoomMarqueeTarget> m_projection;
    QHash<qint64, qsizetype> m_projectionIndex;
    QHash<qint64, QPointer<QQuickItem>> m_bubbles;
    QHash<QQuickItem*, qint64> m_bubbleSeqs;
    QPointer<QQuickItem> m_previousFocus;
    std::unique_ptr<Timer> m_ticker;
    qint64 m_tickStartMs = 0;
    qint64 m_lastTickUs = 0;
};

} // namespace vandrel
