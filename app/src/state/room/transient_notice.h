#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vandrel {

class Timer;

// One short message that goes away by itself: the toasts of the room screen, the management
// success prompt, the sidebar's archive notice, the font-scale indicator. Every show and every
// removal is announced on `changed`. The hide timer runs on the process clock.
class TransientNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool showing READ isShowing NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{2200};

    explicit TransientNotice(std::chrono::milliseconds duration = kDefaultDuration,
                             QObject* parent = nullptr);
    ~TransientNotice() override;

    // Shows the trimmed text for `duration` from now, replacing whatever was shown (the same
    // text again restarts its time and is announced again). Blank text clears instead.
    void show(const QString& message);
    // Removes the message at once; announced only when one was shown.
    void clear();
    // Ends the notice for good without announcing anything; later calls do nothing.
    void dispose();

    std::chrono::milliseconds duration() const { return m_duration; }
    const std::optional<QString>& message() const { return m_message; }
    // The message, or empty when none is shown.
    QString text() const { return m_message.value_or(QString()); }
    bool isShowing() const { return m_message.has_value(); }
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    void expire(quint64 generation);
    void dropTimer();

    std::chrono::milliseconds m_duration;
    std::optional<QString> m_message;
    std::unique_ptr<Timer> m_timer;
    // Raised by every show, clear and dispose, so that a timer of an earlier show that still
    // fires cannot remove a later message.
    quint64 m_generation = 0;
    bool m_disposed = false;
};

} // namespace vandrel
