/*
 * Answers the update engine's user-interface calls without showing anything. Progress, results and
 * errors are passed to the sink, if one is set, while the engine's found and ready questions are
 * stored as reply callbacks until someone resolves them. Each stored reply is called at most once:
 * by a choice, by a newer question of the same kind, by a dismissal or by the destructor.
 * Acknowledgements are given at once, with or without a sink.
 */
#include "host/update/update_user_driver.h"

#include "host/update/update_log.h"

#include <algorithm>
#include <utility>

namespace vandrel {

VandrelUpdateUserDriver::~VandrelUpdateUserDriver()
{
    // The engine must never wait forever on a question nobody can answer any more.
    drainPendingChoices();
}

void VandrelUpdateUserDriver::resolveFoundChoice(UpdateChoice choice)
{
    // Resolving with nothing pending is harmless, so callers need not check first.
    if (!m_pendingFound)
        return;
    // Emptied before the call, so a reply that leads back here finds nothing to answer twice, and
    // a new question stored meanwhile is not wiped.
    std::function<void(UpdateChoice)> reply = std::exchange(m_pendingFound, {});
    reply(choice);
}

void VandrelUpdateUserDriver::resolveReadyChoice(UpdateChoice choice)
{
    if (!m_pendingReady)
        return;
    std::function<void(UpdateChoice)> reply = std::exchange(m_pendingReady, {});
    reply(choice);
}

void VandrelUpdateUserDriver::drainPendingChoices()
{
    resolveFoundChoice(UpdateChoice::dismiss);
    resolveReadyChoice(UpdateChoice::dismiss);
}

std::optional<QString> VandrelUpdateUserDriver::wireVersion(const AppcastItem& item)
{
    // Display version "2.1" with version "210" gives "2.1+210".
    if (!item.displayVersion.isEmpty() && !item.version.isEmpty())
        return item.displayVersion + QLatin1Char('+') + item.version;
    if (!item.displayVersion.isEmpty())
        return item.displayVersion;
    if (!item.version.isEmpty())
        return item.version;
    return std::nullopt;
}

qint64 VandrelUpdateUserDriver::noUpdateReasonRaw(const UpdateError& error)
{
    const QVariant reason = error.userInfo.value(QString::fromLatin1(kNoUpdateReasonKey));
    // The stored type decides, not whether the value could be converted: the text "3" gives 0, the
    // same as a missing key.
    switch (reason.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return reason.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // The fraction is cut off, so 3.0 and 3.7 both give 3.
        return qint64(reason.toDouble());
    default:
        return 0;
    }
}

void VandrelUpdateUserDriver::showUpdatePermissionRequest(std::function<void(PermissionAnswer)> reply)
{
    // Answered on the spot, with no question to the user: automatic checks on, system profile off.
    reply(PermissionAnswer{.automaticChecks = true, .sendSystemProfile = false});
}

// The host never cancels a check or a download through the engine's cancellation actions.
void VandrelUpdateUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation)
{
    Q_UNUSED(cancellation);
}

void VandrelUpdateUserDriver::showUpdateFound(const AppcastItem& item, UpdateFoundState state,
                                              std::function<void(UpdateChoice)> reply)
{
    // A new offer starts the byte counts afresh, so nothing from an earlier download enters its
    // progress.
    m_expectedContentLength = 0;
    m_receivedContentLength = 0;
    const std::optional<QString> version = wireVersion(item);
    updateLog(QStringLiteral("showUpdateFound ver=%1 stage=%2 userInitiated=%3")
                  .arg(version.value_or(QStringLiteral("nil")))
                  .arg(state.stage)
                  .arg(state.userInitiated ? 1 : 0));
    // The engine asks one question of a kind at a time; an older one still waiting is dismissed.
    resolveFoundChoice(UpdateChoice::dismiss);
    // Stored after the older question is answered, or the dismissal would hit this one, and before
    // the report, so the sink can resolve it from within the call.
    m_pendingFound = std::move(reply);
    if (m_sink)
        m_sink->userDriverDidReceiveUpdateFound(version);
}

void VandrelUpdateUserDriver::showUpdateNotFound(const UpdateError& error,
                                                 std::function<void()> acknowledgement)
{
    if (m_sink)
        m_sink->userDriverNoUpdate(noUpdateReasonRaw(error));
    // Called after the report and outside the sink check, so the engine gets its answer even when
    // nobody listens.
    acknowledgement();
}

void VandrelUpdateUserDriver::showUpdaterError(const UpdateError& error,
                                               std::function<void()> acknowledgement)
{
    if (m_sink)
        m_sink->userDriverError(error);
    acknowledgement();
}

void VandrelUpdateUserDriver::showDownloadInitiated(std::function<void()> cancellation)
{
    Q_UNUSED(cancellation);
    m_expectedContentLength = 0;
    m_receivedContentLength = 0;
    // No fraction yet: the download has begun but its length is not known.
    if (m_sink)
        m_sink->userDriverDownloadProgress(std::nullopt);
}

void VandrelUpdateUserDriver::showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength)
{
    // Only stored; the next received data brings the first report that uses it.
    m_expectedContentLength = expectedContentLength;
    m_receivedContentLength = 0;
}

void VandrelUpdateUserDriver::showDownloadDidReceiveData(quint64 length)
{
    // The length is that of the new piece, not the total, so pieces are summed.
    m_receivedContentLength += length;
    std::optional<double> fraction;
    // With 1000 bytes expected, 250 received report 0.25 and 1200 are held at 1.0. An expected
    // length of 0 means unknown and reports no fraction, which also avoids dividing by zero.
    if (m_expectedContentLength > 0)
        fraction = std::min(1.0, double(m_receivedContentLength) / double(m_expectedContentLength));
    if (m_sink)
        m_sink->userDriverDownloadProgress(fraction);
}

void VandrelUpdateUserDriver::showDownloadDidStartExtractingUpdate()
{
    // Drops the download's last fraction, as extraction counts its own progress from the start.
    if (m_sink)
        m_sink->userDriverDownloadProgress(std::nullopt);
}

void VandrelUpdateUserDriver::showExtractionReceivedProgress(double progress)
{
    if (m_sink)
        m_sink->userDriverDownloadProgress(progress);
}

void VandrelUpdateUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply)
{
    // Has to come before the new reply is stored, which would otherwise be dismissed itself.
    resolveReadyChoice(UpdateChoice::dismiss);
    // Stored before the report: the sink may answer at once when the user already asked.
    m_pendingReady = std::move(reply);
    if (m_sink)
        m_sink->userDriverReadyToInstall();
}

void VandrelUpdateUserDriver::showInstallingUpdate(bool applicationTerminated,
                                                   std::function<void()> retryTerminatingApplication)
{
    // The retry action is handed on only while the application is still running; once it has
    // terminated there is nothing to retry and no report is made.
    if (!applicationTerminated && m_sink)
        m_sink->userDriverInstalling(std::move(retryTerminatingApplication));
}

void VandrelUpdateUserDriver::showUpdateInstalledAndRelaunched(bool relaunched,
                                                               std::function<void()> acknowledgement)
{
    Q_UNUSED(relaunched);
    acknowledgement();
}

// Questions still open are answered with dismiss; the sink is not told.
void VandrelUpdateUserDriver::dismissUpdateInstallation() { drainPendingChoices(); }

void VandrelUpdateUserDriver::showUpdateInFocus()
{
    if (m_sink)
        m_sink->userDriverShowInFocus();
}

} // namespace vandrel
