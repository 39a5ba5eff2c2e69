/*
 * Turns update events into the snapshot that describes the update cycle, and holds the decisions
 * around it. Events rewrite the snapshot in apply, whose result tells whether anything changed;
 * wire names carry the state as text. The policy check, the update-now decision and the run path
 * test are plain functions that keep no state and work only from their arguments.
 */
#include "host/update/update_state_machine.h"

#include <array>

namespace vandrel {

namespace {

// The order must match UpdateWireState, because both conversions use the enum value as an index
// here.
constexpr std::array<const char*, 8> kUpdateWireNames{
    "idle", "checking", "found", "downloading", "readyToInstall", "latest", "checkFailed", "verifyFailed"};

// Names the reasons that count as a failed check. The two "already up to date" reasons are sorted
// out by apply before it calls this.
QString noUpdateFailureKind(NoUpdateReason reason)
{
    switch (reason) {
    case NoUpdateReason::systemTooOld:
        return QStringLiteral("systemTooOld");
    case NoUpdateReason::systemTooNew:
        return QStringLiteral("systemTooNew");
    case NoUpdateReason::hardwareUnsupported:
        return QStringLiteral("hardwareUnsupported");
    default:
        return QStringLiteral("unknownNoUpdateReason");
    }
}

QString optionalText(const std::optional<QString>& text) { return text ? *text : QStringLiteral("nil"); }

} // namespace

QString wireString(UpdateWireState state)
{
    // The bounds-checked access throws for a value outside the enum instead of reading past the
    // table.
    return QString::fromLatin1(kUpdateWireNames.at(std::size_t(state)));
}

std::optional<UpdateWireState> updateWireStateFromString(const QString& text)
{
    // The comparison is exact and case-sensitive, so "Idle" gives none.
    for (std::size_t i = 0; i < kUpdateWireNames.size(); ++i) {
        if (text == QLatin1String(kUpdateWireNames[i]))
            return UpdateWireState(i);
    }
    return std::nullopt;
}

NoUpdateReason noUpdateReasonFromRaw(qint64 rawValue)
{
    // The range has to grow with the enum: a new reason 6 would come out as unknown until the
    // limit is raised.
    if (rawValue < 0 || rawValue > 5)
        return NoUpdateReason::unknown;
    return NoUpdateReason(rawValue);
}

QString policyName(UpdatePolicyKind kind)
{
    return kind == UpdatePolicyKind::autoInstall ? QStringLiteral("auto") : QStringLiteral("notify");
}

QString UpdateEvent::description() const
{
    switch (kind) {
    case Kind::updateFound:
        return QStringLiteral("updateFound(%1)").arg(optionalText(version));
    case Kind::autoDownloadStarted:
        return QStringLiteral("autoDownloadStarted(%1)").arg(optionalText(version));
    case Kind::downloadProgress:
        return QStringLiteral("downloadProgress(%1)")
            .arg(progress ? QString::number(*progress) : QStringLiteral("nil"));
    case Kind::readyToInstall:
        return QStringLiteral("readyToInstall(%1)").arg(optionalText(version));
    case Kind::noUpdate:
        return QStringLiteral("noUpdate(%1)").arg(int(reason));
    case Kind::checkFailed:
        return QStringLiteral("checkFailed(%1)").arg(failureKind);
    case Kind::checkStarted:
        return QStringLiteral("checkStarted");
    case Kind::verifyFailed:
        return QStringLiteral("verifyFailed");
    }
    return {};
}

bool UpdateStateMachine::apply(const UpdateEvent& event)
{
    // Copied before any change, for the comparison at the end.
    const UpdateMachineSnapshot before = m_snapshot;
    UpdateMachineSnapshot& s = m_snapshot;
    // An event without a version keeps the known one: after updateFound("2.1+210"), a
    // readyToInstall with none still shows "2.1+210".
    auto keepOrSetVersion = [&s](const std::optional<QString>& version) {
        if (version)
            s.availableVersion = version;
    };
    switch (event.kind) {
    case UpdateEvent::Kind::checkStarted:
        s.state = UpdateWireState::checking;
        s.availableVersion.reset();
        s.progress.reset();
        s.failureKind.reset();
        // The count makes every started check a change, even when one follows another directly and
        // all other fields stay equal.
        ++s.checkRevision;
        break;
    case UpdateEvent::Kind::updateFound:
        s.state = UpdateWireState::found;
        keepOrSetVersion(event.version);
        s.progress.reset();
        s.failureKind.reset();
        break;
    case UpdateEvent::Kind::autoDownloadStarted:
        s.state = UpdateWireState::downloading;
        keepOrSetVersion(event.version);
        s.progress.reset();
        s.failureKind.reset();
        break;
    case UpdateEvent::Kind::downloadProgress:
        s.state = UpdateWireState::downloading;
        // Copied even when none, so a step of unknown length clears an earlier fraction such as
        // 0.4 while the state stays downloading.
        s.progress = event.progress;
        s.failureKind.reset();
        break;
    case UpdateEvent::Kind::readyToInstall:
        s.state = UpdateWireState::readyToInstall;
        keepOrSetVersion(event.version);
        s.progress.reset();
        s.failureKind.reset();
        break;
    case UpdateEvent::Kind::noUpdate:
        s.progress.reset();
        // Being on the latest version, or past it, is a good outcome and forgets the offered
        // version. Every other reason, unknown included, becomes a failed check and leaves that
        // version in place.
        if (event.reason == NoUpdateReason::onLatestVersion
            || event.reason == NoUpdateReason::onNewerThanLatestVersion) {
            s.state = UpdateWireState::latest;
            s.availableVersion.reset();
            s.failureKind.reset();
        } else {
            s.state = UpdateWireState::checkFailed;
            s.failureKind = noUpdateFailureKind(event.reason);
        }
        break;
    case UpdateEvent::Kind::checkFailed:
        // The available version is left alone, so a failure after a find can still be shown with
        // it.
        s.state = UpdateWireState::checkFailed;
        s.progress.reset();
        s.failureKind = event.failureKind;
        break;
    case UpdateEvent::Kind::verifyFailed:
        s.state = UpdateWireState::verifyFailed;
        s.progress.reset();
        s.failureKind = QStringLiteral("verifyFailed");
        break;
    }
    // Repeating an identical event, such as progress 0.5 twice, gives false the second time.
    return !(before == s);
}

UpdatePolicyDecision validateUpdatePolicy(const std::optional<QString>& policyRaw,
                                          const std::optional<QString>& minimumAutoupdateVersion,
                                          const QString& versionString, bool signingValidated)
{
    // One rejection serves every refusal, so the answer does not tell which condition failed.
    const UpdatePolicyDecision rejected{std::nullopt, QStringLiteral("invalidUpdatePolicy")};
    if (!signingValidated || !policyRaw)
        return rejected;
    std::optional<QString> minimum = minimumAutoupdateVersion;
    // An empty minimum counts as absent: it suits "auto" and rules out "notify".
    if (minimum && minimum->isEmpty())
        minimum.reset();
    if (*policyRaw == QLatin1String("auto"))
        return minimum ? rejected : UpdatePolicyDecision{UpdatePolicyKind::autoInstall, {}};
    // The minimum must equal the item's version as text: for version "210", a minimum of "210" is
    // accepted, while "209" or none is rejected.
    if (*policyRaw == QLatin1String("notify"))
        return minimum && *minimum == versionString ? UpdatePolicyDecision{UpdatePolicyKind::notify, {}}
                                                    : rejected;
    return rejected;
}

// Only picks an action and a reply; nothing is changed or started here. The pending flags matter
// only in the found and readyToInstall states.
UpdateNowOutcome decideUpdateNow(UpdateWireState state, bool hasPendingFoundChoice,
                                 bool hasPendingReadyChoice, bool hasPendingInstallHandler)
{
    const QString accepted = QStringLiteral("accepted");
    switch (state) {
    case UpdateWireState::checking:
    case UpdateWireState::downloading:
        // Work is already under way, so this is the one case not answered with "accepted".
        return {UpdateNowAction::alreadyUpdating, QStringLiteral("alreadyUpdating")};
    case UpdateWireState::found:
        // Found without a waiting question leaves nothing to answer, so a new check is chosen
        // instead.
        return {hasPendingFoundChoice ? UpdateNowAction::installFoundUpdate
                                      : UpdateNowAction::checkNowFromFound,
                accepted};
    case UpdateWireState::readyToInstall:
        // A waiting ready question wins over a stored install handler when both are there; with
        // neither, the choice falls back to a new check.
        if (hasPendingReadyChoice)
            return {UpdateNowAction::installReadyUpdate, accepted};
        if (hasPendingInstallHandler)
            return {UpdateNowAction::installPendingHandler, accepted};
        return {UpdateNowAction::checkNow, accepted};
    case UpdateWireState::verifyFailed:
        return {UpdateNowAction::recheckAfterVerifyFailure, accepted};
    case UpdateWireState::idle:
    case UpdateWireState::latest:
    case UpdateWireState::checkFailed:
        break;
    }
    return {UpdateNowAction::checkNow, accepted};
}

bool isTranslocatedOrReadOnlyRunPath(const QString& path)
{
    // A text search anywhere in the path, without asking the file system, so
    // "/private/var/folders/x" matches as well.
    return path.contains(QLatin1String("/AppTranslocation/"))
           || path.contains(QLatin1String("/var/folders/"));
}

} // namespace vandrel
