#pragma once

#include "channels/channel_value.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// The host's copy of the library's activity snapshot.
struct ActivitySnapshotMirror {
    qint64 revision = 0;
    bool ready = false;
    qint64 transferCount = 0;
    qint64 draftCount = 0;
    qint64 blockingOperationCount = 0;

    bool isQuiet() const { return transferCount == 0 && draftCount == 0 && blockingOperationCount == 0; }

    // None unless the value is a map with the five fields of the right kinds; integers may come
    // as any number and are truncated. Other keys are ignored.
    static std::optional<ActivitySnapshotMirror> from(const channels::ChannelValue& value);

    friend bool operator==(const ActivitySnapshotMirror&, const ActivitySnapshotMirror&) = default;
};

// Tells when the machine wakes from sleep.
class WakeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void woke();
};

// Seconds since the user last touched keyboard or mouse. The desktop answers over D-Bus, so the
// answer is awaited, never waited for on the UI thread.
using IdleSecondsSource = std::function<QCoro::Task<double>()>;

// Decides when a prepared update may be installed without the user asking: only after 600 s
// without input, 600 s after a wake, and while the library reports nothing going on, both in
// its last pushed snapshot and in a fresh one fetched right before the install. The idle time
// is asked anew before the fetch and again before the install.
class InstallGate : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<ActivitySnapshotMirror>)>;
    using FreshSnapshotSource = std::function<void(Completion)>;

    static constexpr double kRequiredIdleSeconds = 600;
    static constexpr qint64 kWakeGraceSeconds = 600;

    // `wakeSource` is followed only when `observeWake` is set; it must outlive the gate.
    InstallGate(IdleSecondsSource hidIdleSeconds, std::function<QDateTime()> now,
                FreshSnapshotSource fetchFreshSnapshot, bool observeWake, WakeSource* wakeSource);
    ~InstallGate() override;

    void evaluate();
    void activitySnapshotArrived(const ActivitySnapshotMirror& mirror);
    void noteWake();

    void setPendingInstallHandler(std::function<void()> handler)
    {
        m_pendingInstallHandler = std::move(handler);
    }
    void clearPendingInstallHandler() { m_pendingInstallHandler = {}; }
    bool hasPendingInstallHandler() const { return bool(m_pendingInstallHandler); }
    bool installAttemptInFlight() const { return m_installAttemptInFlight; }
    void setInstallAttemptInFlight(bool inFlight) { m_installAttemptInFlight = inFlight; }
    // Runs the handler at once, without the gate's conditions, unless none is pending or an
    // attempt is already in flight.
    bool runPendingHandlerNow();

    const std::optional<ActivitySnapshotMirror>& cachedSnapshot() const { return m_cachedSnapshot; }
    qint64 lastSeenRevision() const { return m_lastSeenRevision; }
    // None until the first wake: the distant past.
    const std::optional<QDateTime>& wakeGraceUntil() const { return m_wakeGraceUntil; }

private:
    bool awaitsInstall() const { return m_pendingInstallHandler && !m_installAttemptInFlight; }
    bool wakeGraceOver() const;
    bool cachedSnapshotQuiet() const;
    static QCoro::Task<double> askIdleSeconds(QPointer<InstallGate> gate);
    static QCoro::Task<> evaluateOnceIdle(QPointer<InstallGate> gate);
    void fetchFreshSnapshot();
    void freshSnapshotAnswered(quint64 generation, qint64 notedRevision,
                               const std::optional<ActivitySnapshotMirror>& fresh);
    static QCoro::Task<> installOnceStillIdle(QPointer<InstallGate> gate, quint64 generation,
                                              qint64 freshRevision);

    IdleSecondsSource m_hidIdleSeconds;
    std::function<QDateTime()> m_now;
    FreshSnapshotSource m_fetchFreshSnapshot;
    std::function<void()> m_pendingInstallHandler;
    bool m_installAttemptInFlight = false;
    std::optional<ActivitySnapshotMirror> m_cachedSnapshot;
    qint64 m_lastSeenRevision = -1;
    std::optional<QDateTime> m_wakeGraceUntil;
    quint64 m_attemptGeneration = 0;
};

} // namespace vandrel
