#pragma once

#include "host/update/update_engine.h"

#include <functional>
#include <optional>

namespace vandrel {

// What the user driver reports to the update coordinator.
class UpdateUserDriverSink {
public:
    virtual ~UpdateUserDriverSink() = default;

    virtual void userDriverDidReceiveUpdateFound(const std::optional<QString>& version) = 0;
    virtual void userDriverNoUpdate(qint64 reasonRaw) = 0;
    virtual void userDriverError(const UpdateError& error) = 0;
    virtual void userDriverShowInFocus() = 0;
    virtual void userDriverDownloadProgress(std::optional<double> fraction) = 0;
    virtual void userDriverReadyToInstall() = 0;
    virtual void userDriverInstalling(std::function<void()> retryTerminatingApplication) = 0;
};

// The engine's user driver without a window of its own: the library shows the update state, so
// this driver answers the permission question itself, turns progress into reports and keeps the
// engine's two install questions waiting until the coordinator or the user decides.
class VandrelUpdateUserDriver final : public UpdaterUserDriver {
public:
    VandrelUpdateUserDriver() = default;
    ~VandrelUpdateUserDriver() override;

    // Not owned; the owner clears it before it goes away, so reports to a sink that is gone are
    // dropped.
    void setSink(UpdateUserDriverSink* sink) { m_sink = sink; }

    bool hasPendingFoundChoice() const { return bool(m_pendingFound); }
    bool hasPendingReadyChoice() const { return bool(m_pendingReady); }
    void resolveFoundChoice(UpdateChoice choice);
    void resolveReadyChoice(UpdateChoice choice);
    // Found question first, then the ready question, both dismissed.
    void drainPendingChoices();

    // Display version, "+" and version when both are there, else the one that is, else none.
    static std::optional<QString> wireVersion(const AppcastItem& item);

    quint64 expectedContentLength() const { return m_expectedContentLength; }
    quint64 receivedContentLength() const { return m_receivedContentLength; }

    void showUpdatePermissionRequest(std::function<void(PermissionAnswer)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const AppcastItem& item, UpdateFoundState state,
                         std::function<void(UpdateChoice)> reply) override;
    void showUpdateReleaseNotesFinished() override {}
    void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength) override;
    void showDownloadDidReceiveData(quint64 length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated,
                              std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void dismissUpdateInstallation() override;
    void showUpdateInFocus() override;

    // The raw no-update reason of an error's user information: its integer value, 0 when it is
    // missing or not a number.
    static qint64 noUpdateReasonRaw(const UpdateError& error);

private:
    UpdateUserDriverSink* m_sink = nullptr;
    std::function<void(UpdateChoice)> m_pendingFound;
    std::function<void(UpdateChoice)> m_pendingReady;
    quint64 m_expectedContentLength = 0;
    quint64 m_receivedContentLength = 0;
};

} // namespace vandrel
