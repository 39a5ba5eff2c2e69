/*
 * Drives an update from the first check to the installation and reports each change of state to
 * the library. A check begins from the start timer or from the library's request, and both go
 * through ensureStarted() and then clear the bookkeeping of the previous cycle. The engine answers
 * through its delegate and the user driver, whose reports become events for apply(), the one place
 * that changes the state machine and notifies the bridge. Within a cycle the feed's signing status
 * must arrive before an item is judged, and the item must be judged before it is announced,
 * because each step reads what the one before it stored. The user's request is remembered across
 * these steps and answers the later install questions without asking again.
 */
#include "host/update/update_coordinator.h"

#include "host/update/update_bridge.h"
#include "host/update/update_log.h"

namespace vandrel {

namespace {

QString coordinatorOptionalText(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("nil");
}

// Builds one log line from the map in key order: a=1 and b=2 give "{a=1, b=2}", and an empty map
// gives "{}". A value that has no string form shows up as empty text.
QString describeUserInfo(const QVariantMap& userInfo)
{
    QStringList parts;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value().toString();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

UpdateCoordinator::UpdateCoordinator(UpdateCoordinatorEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    m_userDriver.setSink(this);
    // The gate keeps this callback, so it holds a guarded pointer. If the coordinator is gone, the
    // completion still gets an answer, and the gate is not left waiting for one.
    QPointer<UpdateCoordinator> self(this);
    m_installGate = std::make_unique<InstallGate>(
        m_env.hidIdleSeconds, m_env.now,
        [self](InstallGate::Completion completion) {
            if (self)
                self->fetchFreshSnapshot(std::move(completion));
            else
                completion(std::nullopt);
        },
        m_env.observeWake, m_env.wakeSource);
}

UpdateCoordinator::~UpdateCoordinator()
{
    // The driver is detached first, so that nothing it reports during teardown reaches a
    // half-destroyed sink. The engine member is declared after the driver and the gate and is
    // therefore destroyed before them, while the driver it was given still exists.
    m_userDriver.setSink(nullptr);
    if (m_startTimer)
        m_startTimer->cancel();
    if (m_gateTimer)
        m_gateTimer->cancel();
}

// Keeps the last five decimal digits of the address, enough to tell instances apart in the log:
// address 140234567 gives "34567". It is not a unique identifier.
QString UpdateCoordinator::tag() const { return QString::number(quintptr(this) % 100000); }

void UpdateCoordinator::setBridge(UpdateBridge* bridge) { m_bridge = bridge; }

void UpdateCoordinator::start()
{
    // A repeated call does nothing while the first check is still waiting or once the engine runs.
    // After a failed start neither holds, so another call arms a new first check, while the gate
    // timer that already exists is kept.
    if (m_startTimer || m_started)
        return;
    QPointer<UpdateCoordinator> self(this);
    if (!m_gateTimer) {
        m_gateTimer = m_env.repeatingScheduler(kGateIntervalSeconds, [self] {
            if (self)
                self->m_installGate->evaluate();
        });
    }
    m_startTimer = m_env.scheduler(kFirstCheckDelaySeconds, [self] {
        if (self)
            self->startTimerFired();
    });
}

void UpdateCoordinator::startTimerFired()
{
    // The timer has fired, so it is dropped before the engine is tried. Otherwise a failed start
    // would leave start() believing that a check is still waiting.
    m_startTimer.reset();
    if (!ensureStarted())
        return;
    m_engine->checkForUpdatesInBackground();
    m_noUpdateHandledThisCycle = false;
    m_errorHandledThisCycle = false;
    m_feedSigningValidated = false;
    m_currentCycle.reset();
    apply(UpdateEvent::checkStarted());
}

bool UpdateCoordinator::ensureStarted()
{
    if (m_started && m_engine)
        return true;
    // Checked on each attempt before an engine is created, because an application running from
    // such a path cannot be replaced in place. The library sees the same failure kind that
    // classifyError() gives for the engine's own read-only and temporary-location errors.
    if (isTranslocatedOrReadOnlyRunPath(m_env.bundlePath())) {
        apply(UpdateEvent::checkFailed(QStringLiteral("appTranslocation")));
        return false;
    }
    m_engine = m_env.engineFactory(m_userDriver, *this);
    if (!m_engine) {
        updateLog(QStringLiteral("engine start FAILED coord=%1 err=no engine").arg(tag()));
        apply(UpdateEvent::checkFailed(QStringLiteral("updaterStartFailed")));
        return false;
    }
    // Set before the engine starts, so the setting already holds when it begins to work.
    m_engine->setAutomaticallyDownloadsUpdates(true);
    if (const std::optional<UpdateError> error = m_engine->startEngine()) {
        // An engine that failed to start is thrown away, so the next attempt builds a fresh one
        // and does not reuse a half-started object.
        m_engine.reset();
        updateLog(QStringLiteral("engine start FAILED coord=%1 err=%2 %3")
                      .arg(tag(), error->domain)
                      .arg(error->code));
        apply(UpdateEvent::checkFailed(QStringLiteral("updaterStartFailed")));
        return false;
    }
    m_started = true;
    updateLog(QStringLiteral("engine started coord=%1").arg(tag()));
    return true;
}

void UpdateCoordinator::apply(const UpdateEvent& event)
{
    const bool changed = m_stateMachine.apply(event);
    const UpdateMachineSnapshot& snapshot = m_stateMachine.snapshot();
    updateLog(QStringLiteral("apply coord=%1 event=%2 -> state=%3 kind=%4 changed=%5")
                  .arg(tag(), event.description(), wireString(snapshot.state),
                       coordinatorOptionalText(snapshot.failureKind))
                  .arg(changed ? 1 : 0));
    // An event that leaves the machine unchanged is only logged. The bridge pointer clears itself
    // when the bridge is destroyed, and the state then still advances without a listener.
    if (changed && m_bridge)
        m_bridge->sendStateChanged(currentSnapshotMap());
}

QString UpdateCoordinator::bundleVersion() const
{
    return m_env.currentVersionProvider ? m_env.currentVersionProvider() : QString();
}

std::optional<qint64> UpdateCoordinator::lastSuccessfulCheckMillis() const
{
    if (!m_env.defaults)
        return std::nullopt;
    const QVariant stored = m_env.defaults->value(QString::fromLatin1(kLastSuccessfulCheckKey));
    // The stored value must really be a date and time: text or a number under the same key counts
    // as no successful check and is not converted. The result is in milliseconds since 1970 UTC,
    // so midnight on 2 January 1970 gives 86400000.
    if (stored.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime at = stored.toDateTime();
    if (!at.isValid())
        return std::nullopt;
    return at.toMSecsSinceEpoch();
}

// Each key is present in every map, with a null value where nothing is known, so the receiver can
// replace its whole state and needs no merging. unavailableMap() has the same eight keys, and a
// key added here belongs there too.
channels::ChannelMap UpdateCoordinator::currentSnapshotMap() const
{
    const UpdateMachineSnapshot& snapshot = m_stateMachine.snapshot();
    channels::ChannelMap map;
    map.insert(QStringLiteral("availability"), QStringLiteral("available"));
    map.insert(QStringLiteral("state"), wireString(snapshot.state));
    map.insert(QStringLiteral("currentVersion"), bundleVersion());
    map.insert(QStringLiteral("checkRevision"), snapshot.checkRevision);
    map.insert(QStringLiteral("availableVersion"), snapshot.availableVersion
                                                       ? channels::ChannelValue(*snapshot.availableVersion)
                                                       : channels::ChannelValue());
    map.insert(QStringLiteral("progress"),
               snapshot.progress ? channels::ChannelValue(*snapshot.progress) : channels::ChannelValue());
    map.insert(QStringLiteral("failureKind"), snapshot.failureKind
                                                  ? channels::ChannelValue(*snapshot.failureKind)
                                                  : channels::ChannelValue());
    const std::optional<qint64> lastCheck = lastSuccessfulCheckMillis();
    map.insert(QStringLiteral("lastSuccessfulCheckAt"),
               lastCheck ? channels::ChannelValue(*lastCheck) : channels::ChannelValue());
    return map;
}

channels::ChannelMap UpdateCoordinator::unavailableMap()
{
    channels::ChannelMap map;
    map.insert(QStringLiteral("availability"), QStringLiteral("unavailable"));
    map.insert(QStringLiteral("state"), QStringLiteral("idle"));
    map.insert(QStringLiteral("currentVersion"), QString());
    map.insert(QStringLiteral("checkRevision"), 0);
    map.insert(QStringLiteral("availableVersion"), channels::ChannelValue());
    map.insert(QStringLiteral("progress"), channels::ChannelValue());
    map.insert(QStringLiteral("failureKind"), channels::ChannelValue());
    map.insert(QStringLiteral("lastSuccessfulCheckAt"), channels::ChannelValue());
    return map;
}

void UpdateCoordinator::fetchFreshSnapshot(InstallGate::Completion completion)
{
    // Without a bridge nobody can be asked, so the gate is told at once that there is no snapshot.
    if (!m_bridge) {
        completion(std::nullopt);
        return;
    }
    m_bridge->fetchActivitySnapshot(std::move(completion));
}

// ---- The engine's delegate -------------------------------------------------------------------

void UpdateCoordinator::didFinishLoadingAppcast(FeedSigningStatus status, int itemCount)
{
    updateLog(QStringLiteral("didFinishLoading signedStatus=%1 items=%2").arg(int(status)).arg(itemCount));
    // Only a validated feed counts as a successful check; an absent or invalid signature leaves
    // the stored time as it was. The flag is what shouldProceedWithUpdate() relies on, and it is
    // cleared for each new check so that one feed's validation does not carry over to the next.
    m_feedSigningValidated = status == FeedSigningStatus::validated;
    if (m_feedSigningValidated && m_env.defaults) {
        m_env.defaults->setValue(QString::fromLatin1(kLastSuccessfulCheckKey), m_env.now());
        m_env.defaults->sync();
    }
}

std::optional<UpdateError> UpdateCoordinator::shouldProceedWithUpdate(const AppcastItem& item,
                                                                      UpdateCheckKind kind)
{
    const QString policyKey = QStringLiteral("vandrel:updatePolicy");
    // Keeps a missing policy apart from one that is present but empty, so the validation can judge
    // the two differently.
    const std::optional<QString> policyRaw =
        item.customProperties.contains(policyKey)
            ? std::optional<QString>(item.customProperties.value(policyKey))
            : std::nullopt;
    updateLog(QStringLiteral("shouldProceed check=%1 signed=%2 policyRaw=%3 min=%4 ver=%5")
                  .arg(int(kind))
                  .arg(m_feedSigningValidated ? 1 : 0)
                  .arg(coordinatorOptionalText(policyRaw),
                       coordinatorOptionalText(item.minimumAutoupdateVersion),
                       item.version.isEmpty() ? QStringLiteral("nil") : item.version));
    UpdatePolicyKind policy = UpdatePolicyKind::notify;
    if (m_feedSigningValidated) {
        const UpdatePolicyDecision decision =
            validateUpdatePolicy(policyRaw, item.minimumAutoupdateVersion, item.version, true);
        if (!decision.isAccepted()) {
            apply(UpdateEvent::checkFailed(QStringLiteral("invalidUpdatePolicy")));
            // The failure has just been published with its own kind. Marking it handled makes
            // userDriverError() ignore the engine's echo of the returned error, which would
            // otherwise replace "invalidUpdatePolicy" with the general "updaterError".
            m_errorHandledThisCycle = true;
            return UpdateError{
                QString::fromLatin1(kErrorDomain), 1, QStringLiteral("invalidUpdatePolicy"), {}};
        }
        policy = *decision.accepted;
    } else {
        // A feed nobody vouches for may name any archive, so its items are refused whoever
        // asked for the check, not only for the checks that would install unattended.
        return UpdateError{
            QString::fromLatin1(kErrorDomain), 2, QStringLiteral("untrustedBackgroundItem"), {}};
    }
    // Records the accepted policy for the steps that follow: didFindValidUpdate() and
    // userDriverDidReceiveUpdateFound() read it to choose between an unattended download and an
    // offer.
    m_currentCycle = UpdateCycle{policy, VandrelUpdateUserDriver::wireVersion(item),
                                 m_stateMachine.snapshot().checkRevision};
    return std::nullopt;
}

void UpdateCoordinator::didFindValidUpdate(const AppcastItem& item)
{
    updateLog(
        QStringLiteral("didFindValidUpdate ver=%1 cyclePolicy=%2")
            .arg(item.version, m_currentCycle ? policyName(m_currentCycle->policy) : QStringLiteral("nil")));
    const std::optional<QString> version = VandrelUpdateUserDriver::wireVersion(item);
    // Without an accepted cycle the update is only announced. The unattended download needs an
    // explicit autoInstall policy.
    if (m_currentCycle && m_currentCycle->policy == UpdatePolicyKind::autoInstall)
        apply(UpdateEvent::autoDownloadStarted(version));
    else
        apply(UpdateEvent::updateFound(version));
}

void UpdateCoordinator::didNotFindUpdate(const UpdateError& error)
{
    updateLog(QStringLiteral("didNotFindUpdate domain=%1 code=%2 desc=%3 userInfo=%4")
                  .arg(error.domain)
                  .arg(error.code)
                  .arg(error.description, describeUserInfo(error.userInfo)));
    userDriverNoUpdate(VandrelUpdateUserDriver::noUpdateReasonRaw(error));
}

bool UpdateCoordinator::willInstallUpdateOnQuit(const AppcastItem& item, std::function<void()> installNow)
{
    // The handler has to be stored before either branch below, since both work on the pending
    // handler. A user who already asked for the update gets it at once; otherwise the gate decides
    // now and again each time its timer fires.
    m_installGate->setPendingInstallHandler(std::move(installNow));
    m_installGate->setInstallAttemptInFlight(false);
    apply(UpdateEvent::readyToInstall(VandrelUpdateUserDriver::wireVersion(item)));
    if (m_userUpdateRequested)
        m_installGate->runPendingHandlerNow();
    else
        m_installGate->evaluate();
    return true;
}

void UpdateCoordinator::didAbortWithError(const UpdateError& error) { userDriverError(error); }

// Drops what belonged to the ended cycle, so a stale install handler or an old user request cannot
// act on the next one. No event is applied, so the library keeps the last reported state, and the
// handled flags stay set until a new check begins.
void UpdateCoordinator::didFinishUpdateCycle()
{
    m_installGate->clearPendingInstallHandler();
    m_installGate->setInstallAttemptInFlight(false);
    m_currentCycle.reset();
    m_userUpdateRequested = false;
    m_pendingTerminationRetry = {};
}

// ---- The user driver's reports ---------------------------------------------------------------

void UpdateCoordinator::userDriverDidReceiveUpdateFound(const std::optional<QString>& version)
{
    // An unattended update is accepted silently, as didFindValidUpdate() has already reported the
    // download. Once the user has asked, the offer is published first and then accepted on their
    // behalf; with neither, the choice stays open for bridgeUpdateNow().
    if (!m_userUpdateRequested && m_currentCycle && m_currentCycle->policy == UpdatePolicyKind::autoInstall) {
        m_userDriver.resolveFoundChoice(UpdateChoice::install);
        return;
    }
    apply(UpdateEvent::updateFound(version));
    if (m_userUpdateRequested)
        m_userDriver.resolveFoundChoice(UpdateChoice::install);
}

void UpdateCoordinator::userDriverNoUpdate(qint64 reasonRaw)
{
    updateLog(QStringLiteral("noUpdate reasonRaw=%1 handled=%2")
                  .arg(reasonRaw)
                  .arg(m_noUpdateHandledThisCycle ? 1 : 0));
    // The same outcome can arrive both from the delegate and from the driver. The first report
    // wins, and later ones in the same cycle are only logged.
    if (m_noUpdateHandledThisCycle)
        return;
    m_noUpdateHandledThisCycle = true;
    m_userUpdateRequested = false;
    m_currentCycle.reset();
    apply(UpdateEvent::noUpdate(noUpdateReasonFromRaw(reasonRaw)));
}

void UpdateCoordinator::userDriverError(const UpdateError& error)
{
    updateLog(QStringLiteral("updaterError domain=%1 code=%2 desc=%3 userInfo=%4")
                  .arg(error.domain)
                  .arg(error.code)
                  .arg(error.description, describeUserInfo(error.userInfo)));
    // Finding no update comes in the form of an error but is a normal result. It goes the
    // no-update way and leaves the error flag alone, so a real error later in the cycle is still
    // reported.
    if (error.domain == QLatin1String(kUpdateEngineErrorDomain)
        && error.code == update_engine_error::noUpdate) {
        if (!m_noUpdateHandledThisCycle)
            userDriverNoUpdate(VandrelUpdateUserDriver::noUpdateReasonRaw(error));
        return;
    }
    if (m_errorHandledThisCycle)
        return;
    // Set before the event is applied, so an abort that is reported through both the delegate and
    // the driver changes the state once.
    m_errorHandledThisCycle = true;
    m_userUpdateRequested = false;
    m_currentCycle.reset();
    apply(classifyError(error));
}

UpdateEvent UpdateCoordinator::classifyError(const UpdateError& error) const
{
    // Codes mean something only within the engine's own domain. An error made by this class, such
    // as code 2 for an item from an unvalidated feed, therefore ends as "updaterError" whatever
    // its number.
    if (error.domain != QLatin1String(kUpdateEngineErrorDomain))
        return UpdateEvent::checkFailed(QStringLiteral("updaterError"));
    switch (error.code) {
    case update_engine_error::archiveSignatureInvalid:
    case update_engine_error::archiveInvalid:
    case update_engine_error::archiveUnpackRefused:
        return UpdateEvent::verifyFailed();
    case update_engine_error::installationReadOnly:
    case update_engine_error::installationRunFromTemporary:
        return UpdateEvent::checkFailed(QStringLiteral("appTranslocation"));
    // A full disk while unpacking lands here as well, code 4010, and not among the verification
    // failures, because the archive itself was sound.
    default:
        return UpdateEvent::checkFailed(QStringLiteral("updaterError"));
    }
}

void UpdateCoordinator::userDriverShowInFocus()
{
    if (m_env.showInFocus)
        m_env.showInFocus();
}

void UpdateCoordinator::userDriverDownloadProgress(std::optional<double> fraction)
{
    apply(UpdateEvent::downloadProgress(fraction));
}

void UpdateCoordinator::userDriverReadyToInstall()
{
    apply(UpdateEvent::readyToInstall(std::nullopt));
    // Answers the engine at once when the user has already asked. Otherwise the choice is left
    // pending, and a later bridgeUpdateNow() can settle it.
    if (m_userUpdateRequested)
        m_userDriver.resolveReadyChoice(UpdateChoice::install);
}

void UpdateCoordinator::userDriverInstalling(std::function<void()> retryTerminatingApplication)
{
    m_pendingTerminationRetry = std::move(retryTerminatingApplication);
    m_installGate->setInstallAttemptInFlight(false);
}

// ---- The library's requests ------------------------------------------------------------------

void UpdateCoordinator::bridgeActivityChanged(const ActivitySnapshotMirror& mirror)
{
    m_installGate->activitySnapshotArrived(mirror);
}

QString UpdateCoordinator::bridgeUpdateNow()
{
    // The action and the reply are decided together from the state and the open choices, before
    // anything runs. If the engine then fails to start, the library learns of it through apply()
    // and not through this reply.
    const UpdateNowOutcome outcome =
        decideUpdateNow(m_stateMachine.snapshot().state, m_userDriver.hasPendingFoundChoice(),
                        m_userDriver.hasPendingReadyChoice(), m_installGate->hasPendingInstallHandler());
    updateLog(QStringLiteral("updateNow action=%1 reply=%2").arg(int(outcome.action)).arg(outcome.reply));
    switch (outcome.action) {
    case UpdateNowAction::checkNow:
    case UpdateNowAction::checkNowFromFound:
        startCheckOnUsersBehalf(false);
        break;
    case UpdateNowAction::recheckAfterVerifyFailure:
        startCheckOnUsersBehalf(true);
        break;
    case UpdateNowAction::alreadyUpdating:
        // Nothing is started here. The flag alone makes the running cycle accept the offer, the
        // ready prompt or the install handler when it reaches them.
        m_userUpdateRequested = true;
        break;
    case UpdateNowAction::installFoundUpdate:
        m_userUpdateRequested = true;
        m_userDriver.resolveFoundChoice(UpdateChoice::install);
        break;
    case UpdateNowAction::installReadyUpdate:
        m_userUpdateRequested = true;
        m_userDriver.resolveReadyChoice(UpdateChoice::install);
        break;
    case UpdateNowAction::installPendingHandler:
        m_userUpdateRequested = true;
        m_installGate->runPendingHandlerNow();
        break;
    }
    return outcome.reply;
}

void UpdateCoordinator::startCheckOnUsersBehalf(bool clearCycleFirst)
{
    // The user's check takes the place of the delayed first one, which would otherwise fire later
    // and start a background check on top of it.
    if (m_startTimer) {
        m_startTimer->cancel();
        m_startTimer.reset();
    }
    m_userUpdateRequested = true;
    // After a failed verification the old cycle is dropped even if the engine cannot be started.
    // In the other cases it is cleared only once the new check is under way.
    if (clearCycleFirst)
        m_currentCycle.reset();
    if (!ensureStarted())
        return;
    m_engine->checkForUpdates();
    m_noUpdateHandledThisCycle = false;
    m_errorHandledThisCycle = false;
    m_feedSigningValidated = false;
    m_currentCycle.reset();
    apply(UpdateEvent::checkStarted());
}

} // namespace vandrel
