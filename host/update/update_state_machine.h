#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace vandrel {

// The update state the application library shows; the wire string of each value is its name.
enum class UpdateWireState {
    idle,
    checking,
    found,
    downloading,
    readyToInstall,
    latest,
    checkFailed,
    verifyFailed
};

QString wireString(UpdateWireState state);
// None for a text that names no state.
std::optional<UpdateWireState> updateWireStateFromString(const QString& text);

// Why the engine found no update, with the raw values the engine reports.
enum class NoUpdateReason {
    unknown = 0,
    onLatestVersion = 1,
    onNewerThanLatestVersion = 2,
    systemTooOld = 3,
    systemTooNew = 4,
    hardwareUnsupported = 5,
};

// Raw values outside 0..5, negative ones too, are unknown.
NoUpdateReason noUpdateReasonFromRaw(qint64 rawValue);

enum class UpdatePolicyKind { autoInstall, notify };

QString policyName(UpdatePolicyKind kind);

// What happened to the update cycle. Events carry only what the snapshot needs.
struct UpdateEvent {
    enum class Kind {
        updateFound,
        autoDownloadStarted,
        downloadProgress,
        readyToInstall,
        noUpdate,
        checkFailed,
        checkStarted,
        verifyFailed,
    };
    Kind kind = Kind::checkStarted;
    std::optional<QString> version;                  // updateFound, autoDownloadStarted, readyToInstall
    std::optional<double> progress;                  // downloadProgress
    NoUpdateReason reason = NoUpdateReason::unknown; // noUpdate
    QString failureKind;                             // checkFailed

    static UpdateEvent updateFound(std::optional<QString> version)
    {
        return {Kind::updateFound, std::move(version)};
    }
    static UpdateEvent autoDownloadStarted(std::optional<QString> version)
    {
        return {Kind::autoDownloadStarted, std::move(version)};
    }
    static UpdateEvent downloadProgress(std::optional<double> fraction)
    {
        return {Kind::downloadProgress, std::nullopt, fraction};
    }
    static UpdateEvent readyToInstall(std::optional<QString> version)
    {
        return {Kind::readyToInstall, std::move(version)};
    }
    static UpdateEvent noUpdate(NoUpdateReason reason)
    {
        return {Kind::noUpdate, std::nullopt, std::nullopt, reason};
    }
    static UpdateEvent checkFailed(QString kind)
    {
        return {Kind::checkFailed, std::nullopt, std::nullopt, NoUpdateReason::unknown, std::move(kind)};
    }
    static UpdateEvent checkStarted() { return {Kind::checkStarted}; }
    static UpdateEvent verifyFailed() { return {Kind::verifyFailed}; }

    // For the update log lines.
    QString description() const;
};

struct UpdateMachineSnapshot {
    UpdateWireState state = UpdateWireState::idle;
    std::optional<QString> availableVersion;
    std::optional<double> progress;
    std::optional<QString> failureKind;
    // The checks the host started since launch.
    qint64 checkRevision = 0;

    friend bool operator==(const UpdateMachineSnapshot&, const UpdateMachineSnapshot&) = default;
};

// The one place the update snapshot changes. Every event is taken in every state: the engine,
// not this machine, decides what may follow what, and the library only shows the result.
class UpdateStateMachine {
public:
    const UpdateMachineSnapshot& snapshot() const noexcept { return m_snapshot; }
    // True when the snapshot differs from the one before the event.
    bool apply(const UpdateEvent& event);

private:
    UpdateMachineSnapshot m_snapshot;
};

// Either the accepted policy or the rejection reason "invalidUpdatePolicy".
struct UpdatePolicyDecision {
    std::optional<UpdatePolicyKind> accepted;
    QString rejection;

    bool isAccepted() const noexcept { return accepted.has_value(); }
};

// An item asks for installation without asking by "auto" with no minimum automatic-update
// version, and for an offer by "notify" with that minimum equal to its own version. Items of an
// unsigned feed are never trusted with a policy.
UpdatePolicyDecision validateUpdatePolicy(const std::optional<QString>& policyRaw,
                                          const std::optional<QString>& minimumAutoupdateVersion,
                                          const QString& versionString, bool signingValidated);

enum class UpdateNowAction {
    checkNow,
    alreadyUpdating,
    installFoundUpdate,
    checkNowFromFound,
    installReadyUpdate,
    installPendingHandler,
    recheckAfterVerifyFailure,
};

struct UpdateNowOutcome {
    UpdateNowAction action = UpdateNowAction::checkNow;
    QString reply;

    friend bool operator==(const UpdateNowOutcome&, const UpdateNowOutcome&) = default;
};

UpdateNowOutcome decideUpdateNow(UpdateWireState state, bool hasPendingFoundChoice,
                                 bool hasPendingReadyChoice, bool hasPendingInstallHandler);

// A run path from which the application cannot replace itself: a quarantined read-only copy or a
// per-user temporary folder.
bool isTranslocatedOrReadOnlyRunPath(const QString& path);

} // namespace vandrel
