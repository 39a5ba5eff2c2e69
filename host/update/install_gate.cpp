#include "host/update/install_gate.h"

#include "host/update/update_log.h"

#include <QPointer>

#include <cmath>

namespace vandrel {

namespace {

// An integer as the library may send it: an integer, or any number taken by its integer part.
std::optional<qint64> gateIntegerField(const channels::ChannelValue& value)
{
    if (value.isInt())
        return value.toInt64();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    return std::nullopt;
}

} // namespace

std::optional<ActivitySnapshotMirror> ActivitySnapshotMirror::from(const channels::ChannelValue& value)
{
    if (!value.isMap())
        return std::nullopt;
    const std::optional<qint64> revision = gateIntegerField(value.value(QStringLiteral("revision")));
    const channels::ChannelValue& ready = value.value(QStringLiteral("ready"));
    const std::optional<qint64> transfers = gateIntegerField(value.value(QStringLiteral("transferCount")));
    const std::optional<qint64> drafts = gateIntegerField(value.value(QStringLiteral("draftCount")));
    const std::optional<qint64> blocking =
        gateIntegerField(value.value(QStringLiteral("blockingOperationCount")));
    if (!revision || !ready.isBool() || !transfers || !drafts || !blocking)
        return std::nullopt;
    return ActivitySnapshotMirror{*revision, ready.toBool(), *transfers, *drafts, *blocking};
}

InstallGate::InstallGate(IdleSecondsSource hidIdleSeconds, std::function<QDateTime()> now,
                         FreshSnapshotSource fetchFreshSnapshot, bool observeWake, WakeSource* wakeSource)
    : m_hidIdleSeconds(std::move(hidIdleSeconds))
    , m_now(std::move(now))
    , m_fetchFreshSnapshot(std::move(fetchFreshSnapshot))
{
    // The connection ends with the gate (its context), so a wake after it is gone does nothing.
    if (observeWake && wakeSource)
        connect(wakeSource, &WakeSource::woke, this, &InstallGate::noteWake);
}

InstallGate::~InstallGate() = default;

void InstallGate::noteWake()
{
    const QDateTime until = m_now().addSecs(kWakeGraceSeconds);
    if (!m_wakeGraceUntil || until > *m_wakeGraceUntil)
        m_wakeGraceUntil = until;
    updateLog(QStringLiteral("wake noted; installs wait %1 s").arg(kWakeGraceSeconds));
}

bool InstallGate::wakeGraceOver() const { return !m_wakeGraceUntil || m_now() > *m_wakeGraceUntil; }

bool InstallGate::cachedSnapshotQuiet() const
{
    return m_cachedSnapshot && m_cachedSnapshot->ready && m_cachedSnapshot->isQuiet();
}

// What the gate sees around the idle question may change while it waits for the answer: each
// caller checks everything again once it is back.
QCoro::Task<double> InstallGate::askIdleSeconds(QPointer<InstallGate> gate)
{
    if (!gate->m_hidIdleSeconds)
        co_return 0.0;
    try {
        const double idle = co_await gate->m_hidIdleSeconds();
        co_return idle;
    } catch (const std::exception&) {
        // No answer counts as a user at the keyboard: nothing is installed unasked.
        updateLog(QStringLiteral("idle time could not be read"));
        co_return 0.0;
    }
}

void InstallGate::evaluate()
{
    // Everything the gate knows by itself first: the desktop is asked only when it matters.
    if (!awaitsInstall() || !wakeGraceOver() || !cachedSnapshotQuiet())
        return;
    evaluateOnceIdle(this);
}

QCoro::Task<> InstallGate::evaluateOnceIdle(QPointer<InstallGate> gate)
{
    try {
        const double idle = co_await askIdleSeconds(gate);
        if (!gate || idle < kRequiredIdleSeconds)
            co_return;
        if (!gate->awaitsInstall() || !gate->wakeGraceOver() || !gate->cachedSnapshotQuiet())
            co_return;
        gate->fetchFreshSnapshot();
    } catch (const std::exception&) {
        updateLog(QStringLiteral("gate evaluation failed"));
    }
}

void InstallGate::fetchFreshSnapshot()
{
    const quint64 generation = m_attemptGeneration;
    const qint64 notedRevision = m_cachedSnapshot->revision;
    updateLog(QStringLiteral("gate asks for a fresh activity snapshot rev=%1").arg(notedRevision));
    QPointer<InstallGate> self(this);
    m_fetchFreshSnapshot([self, generation, notedRevision](std::optional<ActivitySnapshotMirror> fresh) {
        if (self)
            self->freshSnapshotAnswered(generation, notedRevision, fresh);
    });
}

void InstallGate::freshSnapshotAnswered(quint64 generation, qint64 notedRevision,
                                        const std::optional<ActivitySnapshotMirror>& fresh)
{
    if (generation != m_attemptGeneration)
        return;
    if (!awaitsInstall())
        return;
    if (!fresh || !fresh->ready || !fresh->isQuiet()) {
        updateLog(QStringLiteral("gate drops the fresh snapshot: %1").arg(fresh ? "busy" : "none"));
        return;
    }
    if (fresh->revision < notedRevision || fresh->revision < m_lastSeenRevision)
        return;
    if (!wakeGraceOver())
        return;
    installOnceStillIdle(this, generation, fresh->revision);
}

QCoro::Task<> InstallGate::installOnceStillIdle(QPointer<InstallGate> gate, quint64 generation,
                                                qint64 freshRevision)
{
    try {
        const double idle = co_await askIdleSeconds(gate);
        if (!gate || idle < kRequiredIdleSeconds)
            co_return;
        // A busy push, a newer snapshot or the end of the cycle while the desktop answered.
        if (generation != gate->m_attemptGeneration || freshRevision < gate->m_lastSeenRevision
            || !gate->awaitsInstall() || !gate->wakeGraceOver())
            co_return;
        updateLog(QStringLiteral("gate opens rev=%1").arg(freshRevision));
        gate->runPendingHandlerNow();
    } catch (const std::exception&) {
        updateLog(QStringLiteral("gate install failed"));
    }
}

bool InstallGate::runPendingHandlerNow()
{
    if (!m_pendingInstallHandler || m_installAttemptInFlight)
        return false;
    m_installAttemptInFlight = true;
    // A copy: the handler may replace or clear the stored one while it runs.
    std::function<void()> handler = m_pendingInstallHandler;
    handler();
    return true;
}

void InstallGate::activitySnapshotArrived(const ActivitySnapshotMirror& mirror)
{
    m_cachedSnapshot = mirror;
    if (mirror.revision > m_lastSeenRevision)
        m_lastSeenRevision = mirror.revision;
    if (mirror.isQuiet())
        evaluate();
    else
        ++m_attemptGeneration;
}

} // namespace vandrel
