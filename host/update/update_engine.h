#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// The interface between the host's update control and the engine that fetches the appcast,
// downloads, verifies and installs. The host never reaches past these types into the engine.

// One offered update of the appcast.
struct AppcastItem {
    QString title;
    QString version;        // the build version the engine compares
    QString displayVersion; // the short version shown to people
    std::optional<QString> minimumAutoupdateVersion;
    QHash<QString, QString> customProperties; // e.g. "vandrel:updatePolicy"
    QUrl archiveUrl;
    qint64 archiveLength = 0;
    QByteArray archiveSignature; // Ed25519 over the archive bytes, decoded from base64
};

// An error as the engine reports it; `userInfo` carries, among others, the no-update reason.
struct UpdateError {
    QString domain;
    qint64 code = 0;
    QString description;
    QVariantMap userInfo;
};

// The engine's own error domain and the codes the host tells apart.
inline constexpr const char* kUpdateEngineErrorDomain = "com.norvane.vandrel.update-engine";
inline constexpr const char* kNoUpdateReasonKey = "noUpdateReason";
// In an installation failure: true when the old installation could not be put back either.
inline constexpr const char* kRollbackFailedKey = "rollbackFailed";
namespace update_engine_error {
inline constexpr qint64 noUpdate = 1001;
inline constexpr qint64 installationReadOnly = 1003;
inline constexpr qint64 installationRunFromTemporary = 1005;
inline constexpr qint64 appcastFailed = 2001;
inline constexpr qint64 feedSignatureInvalid = 2002;
inline constexpr qint64 downloadFailed = 2003;
inline constexpr qint64 archiveSignatureInvalid = 3001;
inline constexpr qint64 archiveInvalid = 3002;
inline constexpr qint64 installFailed = 4005;
inline constexpr qint64 archiveUnpackRefused = 4009;
// The archive was sound, but the disk or the user's quota filled up while it was unpacked: not a
// verification failure, as the same archive unpacks once there is room.
inline constexpr qint64 unpackDiskFull = 4010;
} // namespace update_engine_error

// The feed's signature: what the engine found when it loaded the appcast.
enum class FeedSigningStatus { absent = 0, validated = 1, invalid = 2 };

// 0 is the check the user asked for; the engine's own schedule and the host's first check are
// background checks.
enum class UpdateCheckKind { userInitiated = 0, background = 1 };

enum class UpdateChoice { install, dismiss };

// Where an offer stands when the engine shows it.
struct UpdateFoundState {
    int stage = 0; // 0 not downloaded, 1 downloaded, 2 installing
    bool userInitiated = false;
};

// What the engine asks of its user driver: the roles of the engine's windows and alerts. The
// ones that expect an answer take a completion, which the driver calls exactly once.
class UpdaterUserDriver {
public:
    virtual ~UpdaterUserDriver() = default;

    struct PermissionAnswer {
        bool automaticChecks = false;
        bool sendSystemProfile = false;
    };
    virtual void showUpdatePermissionRequest(std::function<void(PermissionAnswer)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
    virtual void showUpdateFound(const AppcastItem& item, UpdateFoundState state,
                                 std::function<void(UpdateChoice)> reply) = 0;
    virtual void showUpdateReleaseNotesFinished() = 0;
    virtual void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledgement) = 0;
    virtual void showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength) = 0;
    virtual void showDownloadDidReceiveData(quint64 length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated,
                                      std::function<void()> retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void dismissUpdateInstallation() = 0;
    virtual void showUpdateInFocus() = 0;
};

// What the engine asks of and tells its delegate.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // None to go on; an error refuses the item and ends the cycle with that error.
    virtual std::optional<UpdateError> shouldProceedWithUpdate(const AppcastItem& item,
                                                               UpdateCheckKind kind) = 0;
    virtual void didFindValidUpdate(const AppcastItem& item) = 0;
    virtual void didNotFindUpdate(const UpdateError& error) = 0;
    virtual void didFinishLoadingAppcast(FeedSigningStatus status, int itemCount) = 0;
    // True when the host takes care of running `installNow`; false lets the engine install as
    // the application quits.
    virtual bool willInstallUpdateOnQuit(const AppcastItem& item, std::function<void()> installNow) = 0;
    virtual void didAbortWithError(const UpdateError& error) = 0;
    virtual void didFinishUpdateCycle() = 0;
};

// The host's view of the engine.
class UpdaterEngine {
public:
    virtual ~UpdaterEngine() = default;

    // None when started; the error otherwise.
    virtual std::optional<UpdateError> startEngine() = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool automatic) = 0;
};

using UpdaterEngineFactory =
    std::function<std::unique_ptr<UpdaterEngine>(UpdaterUserDriver& driver, UpdaterDelegate& delegate)>;

} // namespace vandrel
