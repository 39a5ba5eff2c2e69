#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vandrel {

// What the host's update engine is doing, as the update channel names it (the wire text is the
// value's name).
enum class UpdateState {
    idle,
    checking,
    found,
    downloading,
    readyToInstall,
    latest,
    checkFailed,
    verifyFailed
};
enum class UpdateAvailability { available, unavailable };
// How the host took a request to update now; `error` when the request never got an answer.
enum class UpdateNowResult { accepted, alreadyUpdating, unavailable, error };

QString updateStateName(UpdateState state);
std::optional<UpdateState> updateStateFromName(const QString& name);
QString updateAvailabilityName(UpdateAvailability availability);
QString updateNowResultName(UpdateNowResult result);
// "UpdateState.idle", "UpdateAvailability.available", "UpdateNowResult.error".
QString describe(UpdateState state);
QString describe(UpdateAvailability availability);
QString describe(UpdateNowResult result);

// The host's update state as the library holds it. Read leniently from the map the host sends:
// anything it cannot place reads as a failed check of an unavailable engine, so a host that
// speaks a newer dialect is shown as a state to retry, never as a broken screen.
struct UpdateSnapshot {
    UpdateAvailability availability = UpdateAvailability::unavailable;
    UpdateState state = UpdateState::idle;
    // As the host formats it; empty when it sent no text.
    QString currentVersion;
    // Never empty.
    std::optional<QString> availableVersion;
    // 0..1.
    std::optional<double> progress;
    // Local time.
    std::optional<QDateTime> lastSuccessfulCheckAt;
    qint64 checkRevision = 0;
    // Never empty.
    std::optional<QString> failureKind;

    // Before the host answered, and whenever it cannot be read.
    static UpdateSnapshot unavailable() { return {}; }

    // The snapshot map of the update channel. Throws FormatError when "lastSuccessfulCheckAt" is
    // a number of milliseconds that names no date-time (beyond ±8.64e15 ms, or not finite):
    // such a push is refused rather than shown with a made-up time.
    static UpdateSnapshot fromMap(const QVariantMap& map);

    // The same snapshot in another state and availability (how a failed request is shown).
    UpdateSnapshot withState(UpdateAvailability newAvailability, UpdateState newState) const;

    // "UpdateSnapshot(availability: …, state: …, currentVersion: …, availableVersion: …,
    // progress: …, checkRevision: …, failureKind: …)"; the check time is left out.
    QString toString() const;

    friend bool operator==(const UpdateSnapshot&, const UpdateSnapshot&) = default;
};

} // namespace vandrel
