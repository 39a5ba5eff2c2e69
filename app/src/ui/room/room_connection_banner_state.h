#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace vandrel {

class Timer;

// Whether the room's connection banner shows. A lost connection shows it only after it stayed
// lost for 5 s, so a drop that heals quickly never shows; a connection that comes back, or a
// fatal error (which has its own banner), hides it at once, and each new loss waits 5 s again.
// Lives as long as the banner's view; its timer goes with it.
class RoomConnectionBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY inputsChanged)
    Q_PROPERTY(bool fatal READ fatal WRITE setFatal NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    static constexpr std::chrono::milliseconds kDelay{5000};

    explicit RoomConnectionBannerState(QObject* parent = nullptr);
    ~RoomConnectionBannerState() override;

    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    bool fatal() const { return m_fatal; }
    void setFatal(bool fatal);
    bool shown() const { return m_shown; }
    bool delayRunning() const;

Q_SIGNALS:
    void inputsChanged();
    void shownChanged();

private:
    void synchronise();
    void setShown(bool shown);

    // A new banner starts disconnected, as a room does until its channel reports.
    bool m_connected = false;
    bool m_fatal = false;
    bool m_shown = false;
    std::unique_ptr<Timer> m_delay;
};

} // namespace vandrel
