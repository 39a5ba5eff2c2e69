/*
 * Runs update cycles one at a time: fetch the feed, read it on a worker, pick the newest item, ask
 * the delegate and, unless the download may start alone, the driver, then load the archive into a
 * staging folder and go on to prepare(). A cycle has an id with which late answers from coroutines
 * and callbacks are compared, so stale ones are dropped. Failures pass through abortCycle and end,
 * like a cycle without an update, in finishCycle, which releases the reply, archive and staging
 * folder and arms the next scheduled check. Checks do nothing until startEngine has succeeded.
 */
#include "host/update/linux_update_engine.h"

#include "host/update/appcast.h"
#include "host/update/installation_swap.h"
#include "host/update/update_log.h"
#include "host/update/update_signature.h"
#include "host/update/update_thread_pool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace vandrel {

namespace {

constexpr int kEngineTransferTimeoutMs = 60'000;

QNetworkRequest engineRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kEngineTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

struct FeedReading {
    FeedSigningStatus status = FeedSigningStatus::absent;
    std::optional<QList<AppcastItem>> items;
};

// The appcast's signature checked and its items read: both over up to the whole feed's bytes.
FeedReading readSignedFeed(const QByteArray& bytes, const QByteArray& publicKey)
{
    // The items are read even when the signature fails, because feedRead tells the delegate their
    // number before it acts on the status.
    const SignedFeed feed = splitFeedSignature(bytes);
    FeedReading reading;
    if (feed.signature)
        reading.status = verifyUpdateSignature(feed.body, *feed.signature, publicKey)
                             ? FeedSigningStatus::validated
                             : FeedSigningStatus::invalid;
    reading.items = parseAppcast(feed.body);
    return reading;
}

// A staging folder holds up to a whole unpacked installation: it is removed on a worker.
QCoro::Task<> removeOnThreadPool(std::shared_ptr<QTemporaryDir> folder, QThreadPool* pool)
{
    try {
        // The reference moves into the job and is dropped there: if it is the last one,
        // QTemporaryDir deletes the files on the worker, not on the calling thread.
        co_await onThreadPool(
            [folder = std::move(folder)]() mutable {
                folder.reset();
                return true;
            },
            pool);
    } catch (const std::exception&) {
        updateLog(QStringLiteral("staging folder could not be removed"));
    }
}

} // namespace

LinuxUpdateEngine::LinuxUpdateEngine(LinuxUpdateEngineSettings settings, UpdaterUserDriver& driver,
                                     UpdaterDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_driver(driver)
    , m_delegate(delegate)
{
}

LinuxUpdateEngine::~LinuxUpdateEngine()
{
    // Quietly: nobody may hear of this cycle any more, least of all the delegate going away.
    if (m_reply) {
        // abort() emits finished at once; still connected, that would run the feed or download
        // handler on an object being destroyed.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    m_archive.reset();
    discardStaging();
    cancelScheduledCheck();
}

void LinuxUpdateEngine::discardStaging()
{
    if (m_staging)
        removeOnThreadPool(std::exchange(m_staging, nullptr), m_settings.workPool);
}

UpdateError LinuxUpdateEngine::engineError(qint64 code, const QString& description) const
{
    return UpdateError{QString::fromLatin1(kUpdateEngineErrorDomain), code, description, {}};
}

// May be called again: the configuration and the folders are checked anew, while the set-up under
// m_started runs once, so that the wake signal is not connected twice.
std::optional<UpdateError> LinuxUpdateEngine::startEngine()
{
    if (m_settings.publicKey.size() != kUpdatePublicKeyBytes || !m_settings.feedUrl.isValid())
        return engineError(update_engine_error::appcastFailed,
                           QStringLiteral("update feed or key is not configured"));
    const QFileInfo install(m_settings.installDir);
    const QFileInfo parent(install.absolutePath());
    // The parent must be writable too, since staging folders are made there.
    if (!install.isDir() || !install.isWritable() || !parent.isWritable())
        return engineError(update_engine_error::installationReadOnly,
                           QStringLiteral("installation is read-only"));
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    if (!m_started) {
        m_started = true;
        // What earlier updates left beside the installation, the old installation kept until this
        // program started among it, goes before this run makes any staging folder of its own.
        const QString installDir = m_settings.installDir;
        m_leftoverCleanup = startOnThreadPool([installDir] { return removeUpdateLeftovers(installDir); },
                                              m_settings.workPool);
        // The engine checks by itself only when its user driver allows it to.
        QPointer<LinuxUpdateEngine> self(this);
        m_driver.showUpdatePermissionRequest([self](UpdaterUserDriver::PermissionAnswer answer) {
            if (self)
                self->setAutomaticChecks(answer.automaticChecks);
        });
        if (m_settings.wakeSource)
            connect(m_settings.wakeSource, &WakeSource::woke, this, &LinuxUpdateEngine::machineWoke);
    }
    return std::nullopt;
}

void LinuxUpdateEngine::checkForUpdates() { beginCycle(UpdateCheckKind::userInitiated); }

void LinuxUpdateEngine::checkForUpdatesInBackground() { beginCycle(UpdateCheckKind::background); }

void LinuxUpdateEngine::beginCycle(UpdateCheckKind kind)
{
    // Before startEngine has succeeded there may be no m_network to fetch with.
    if (!m_started)
        return;
    // The kind is raised to userInitiated here but not lowered by a background check. A download
    // already begun silently stays silent, as m_silent is left alone.
    if (m_cycleRunning) {
        // The cycle under way now reports to the user as well, as if the user had started it.
        if (kind == UpdateCheckKind::userInitiated)
            m_kind = kind;
        updateLog(QStringLiteral("engine check joins the running cycle"));
        return;
    }
    m_cycleRunning = true;
    // finishCycle counts up as well: a cycle that runs as 5 leaves 6 behind, so an answer carrying
    // 5 fails the comparison even before the next cycle starts.
    ++m_cycleId;
    m_kind = kind;
    m_item = {};
    // Whoever started it, this check is the one the next scheduled check counts from.
    m_lastCheckAt = m_settings.now();
    cancelScheduledCheck();
    if (kind == UpdateCheckKind::userInitiated)
        m_driver.showUserInitiatedUpdateCheck({});
    // Never inside the caller's turn: the host finishes its own bookkeeping for the check first.
    QTimer::singleShot(0, this, &LinuxUpdateEngine::fetchFeed);
}

void LinuxUpdateEngine::fetchFeed()
{
    m_feedBytes.clear();
    QNetworkReply* reply = m_network->get(engineRequest(m_settings.feedUrl));
    m_reply = reply;
    // The cap is applied while data arrives, so an oversized feed is cut off early; abort() then
    // leads into the finished handler.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        m_feedBytes += reply->readAll();
        if (m_feedBytes.size() > kMaxFeedBytes)
            reply->abort();
    });
    // The request's transfer time-out only notices silence; the deadline bounds the whole fetch.
    const QPointer<QNetworkReply> watched(reply);
    m_feedDeadline = m_settings.scheduler(kFeedDeadlineSeconds, [watched] {
        if (watched && watched->isRunning())
            watched->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (std::shared_ptr<ScheduledCancellable> deadline = std::exchange(m_feedDeadline, nullptr))
            deadline->cancel();
        reply->deleteLater();
        m_reply = nullptr;
        // Bytes that came after the last readyRead are still in the reply, hence the second size
        // check below.
        m_feedBytes += reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200 || m_feedBytes.size() > kMaxFeedBytes) {
            updateLog(QStringLiteral("appcast fetch failed status=%1 error=%2")
                          .arg(status)
                          .arg(int(reply->error())));
            abortCycle(update_engine_error::appcastFailed, QStringLiteral("appcast could not be loaded"));
            return;
        }
        // The worker gets values of its own and does not touch the engine, which may be destroyed
        // meanwhile.
        readFeed(this, m_cycleId, std::exchange(m_feedBytes, {}), m_settings.publicKey, m_settings.workPool);
    });
}

QCoro::Task<> LinuxUpdateEngine::readFeed(QPointer<LinuxUpdateEngine> self, quint64 cycle, QByteArray bytes,
                                          QByteArray publicKey, QThreadPool* pool)
{
    // If the worker throws, this default remains: it has no items, which feedRead turns into
    // appcastFailed.
    FeedReading reading;
    try {
        reading = co_await onThreadPool(
            [bytes = std::move(bytes), publicKey = std::move(publicKey)] {
                return readSignedFeed(bytes, publicKey);
            },
            pool);
    } catch (const std::exception&) {
        updateLog(QStringLiteral("appcast could not be read"));
    }
    // After the wait the engine may be gone or the cycle over, and self has to be tested before it
    // is used.
    if (!self || !self->cycleIs(cycle))
        co_return;
    self->feedRead(reading.status, reading.items);
}

// Of the signing statuses only invalid ends the cycle here; an absent signature is reported to the
// delegate, and the choice of an item goes on.
void LinuxUpdateEngine::feedRead(FeedSigningStatus status, const std::optional<QList<AppcastItem>>& items)
{
    m_delegate.didFinishLoadingAppcast(status, items ? int(items->size()) : 0);
    if (status == FeedSigningStatus::invalid) {
        abortCycle(update_engine_error::feedSignatureInvalid,
                   QStringLiteral("appcast signature is not valid"));
        return;
    }
    if (!items) {
        abortCycle(update_engine_error::appcastFailed, QStringLiteral("appcast cannot be read"));
        return;
    }
    const AppcastItem* best = nullptr;
    for (const AppcastItem& item : *items) {
        if (!best || compareUpdateVersions(item.version, best->version) > 0)
            best = &item;
    }
    // Never an older build, nor the running one again.
    const int againstRunning = best ? compareUpdateVersions(best->version, m_settings.currentVersion) : 0;
    if (!best || againstRunning <= 0) {
        // With 2.0 running, a best item of 1.9 compares as -1 and gives reason 2; 2.0 itself or an
        // empty list gives 1.
        reportNoUpdate(againstRunning < 0 ? 2 : 1);
        return;
    }
    m_item = *best;
    if (std::optional<UpdateError> refusal = m_delegate.shouldProceedWithUpdate(m_item, m_kind)) {
        abortCycle(*refusal);
        return;
    }
    m_delegate.didFindValidUpdate(m_item);
    // An item may bar older programs from downloading unasked: with a minimumAutoupdateVersion of
    // 1.5 and 1.4 running the comparison gives -1, and the driver is asked instead. A running
    // version equal to the minimum passes, and so does an item without one.
    const bool mayDownloadAlone =
        m_kind == UpdateCheckKind::background && m_automaticDownloads
        && (!m_item.minimumAutoupdateVersion || m_item.minimumAutoupdateVersion->isEmpty()
            || compareUpdateVersions(m_settings.currentVersion, *m_item.minimumAutoupdateVersion) >= 0);
    if (mayDownloadAlone) {
        beginDownload(true);
        return;
    }
    const quint64 cycle = m_cycleId;
    QPointer<LinuxUpdateEngine> self(this);
    m_driver.showUpdateFound(m_item, UpdateFoundState{0, m_kind == UpdateCheckKind::userInitiated},
                             [self, cycle](UpdateChoice choice) {
                                 // The choice is acted on in a later turn, so the driver is not
                                 // called again from inside its own callback. By then the cycle
                                 // may have ended or another begun, hence the test of the id. An
                                 // answer other than install ends the cycle.
                                 QTimer::singleShot(0, self, [self, cycle, choice] {
                                     if (!self || self->m_cycleId != cycle || !self->m_cycleRunning)
                                         return;
                                     if (choice == UpdateChoice::install)
                                         self->beginDownload(false);
                                     else
                                         self->finishCycle();
                                 });
                             });
}

void LinuxUpdateEngine::beginDownload(bool silent)
{
    if (m_leftoverCleanup.isFinished()) {
        startDownload(silent);
        return;
    }
    downloadAfterCleanup(this, m_cycleId, silent, m_leftoverCleanup);
}

// The removal of earlier leftovers would take a staging folder made meanwhile for one of them.
QCoro::Task<> LinuxUpdateEngine::downloadAfterCleanup(QPointer<LinuxUpdateEngine> self, quint64 cycle,
                                                      bool silent, QFuture<int> cleanup)
{
    try {
        co_await QFuture<void>(cleanup);
    } catch (const std::exception&) {
        updateLog(QStringLiteral("leftovers of earlier updates could not be removed"));
    }
    if (!self || !self->cycleIs(cycle))
        co_return;
    self->startDownload(silent);
}

// Sets up a new staging folder and archive file, then leaves the rest to downloadPiece and
// downloadFinished. A silent download keeps the driver out of it: no start, length or progress is
// shown.
void LinuxUpdateEngine::startDownload(bool silent)
{
    m_silent = silent;
    m_staging = std::make_shared<QTemporaryDir>(updateStagingTemplate(m_settings.installDir));
    if (!m_staging->isValid()) {
        abortCycle(update_engine_error::installationReadOnly,
                   QStringLiteral("staging folder cannot be made"));
        return;
    }
    m_archive = std::make_unique<QFile>(m_staging->filePath(QStringLiteral("archive.tar.gz")));
    if (!m_archive->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        abortCycle(update_engine_error::downloadFailed, QStringLiteral("archive cannot be stored"));
        return;
    }
    m_received = 0;
    m_downloadOverflow = false;
    if (!silent) {
        m_driver.showDownloadInitiated({});
        if (m_item.archiveLength > 0)
            m_driver.showDownloadDidReceiveExpectedContentLength(quint64(m_item.archiveLength));
    }
    updateLog(QStringLiteral("download starts silent=%1").arg(silent ? 1 : 0));
    QNetworkReply* reply = m_network->get(engineRequest(m_item.archiveUrl));
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &LinuxUpdateEngine::downloadPiece);
    connect(reply, &QNetworkReply::finished, this, &LinuxUpdateEngine::downloadFinished);
}

// Writes what has arrived, up to the announced length or, without one, kMaxArchiveBytes. With 1000
// announced and 900 received, a piece of 200 would make 1100 and is refused whole. It runs once
// more from downloadFinished for the remaining bytes.
void LinuxUpdateEngine::downloadPiece()
{
    if (!m_reply || !m_archive)
        return;
    const QByteArray piece = m_reply->readAll();
    const qint64 limit = m_item.archiveLength > 0 ? m_item.archiveLength : kMaxArchiveBytes;
    if (m_received + piece.size() > limit) {
        // Set before abort(), which can run downloadFinished before it returns; the flag tells
        // that handler why the transfer stopped. m_reply may be null afterwards, so nothing but
        // the return may follow.
        m_downloadOverflow = true;
        m_reply->abort();
        return;
    }
    if (m_archive->write(piece) != piece.size()) {
        m_reply->abort();
        return;
    }
    m_received += piece.size();
    if (!m_silent && !piece.isEmpty())
        m_driver.showDownloadDidReceiveData(quint64(piece.size()));
}

void LinuxUpdateEngine::downloadFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // This reads through m_reply and writes to the open archive, so it has to come before the one
    // is cleared and the other closed.
    downloadPiece();
    reply->deleteLater();
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Buffered bytes may meet a full disk only now, so a failed flush counts as a failed download.
    const bool flushed = m_archive && m_archive->flush();
    if (m_archive)
        m_archive->close();
    // Tested before the network error, which the abort leaves as well; otherwise an archive that
    // is too long would be reported as downloadFailed.
    if (m_downloadOverflow) {
        abortCycle(update_engine_error::archiveInvalid, QStringLiteral("archive is longer than announced"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200 || !flushed) {
        updateLog(QStringLiteral("download failed status=%1 error=%2").arg(status).arg(int(reply->error())));
        abortCycle(update_engine_error::downloadFailed, QStringLiteral("archive could not be downloaded"));
        return;
    }
    // Catches a short archive: 800 bytes of an announced 1000 can end without a network error. A
    // longer one has been stopped earlier.
    if (m_item.archiveLength > 0 && m_received != m_item.archiveLength) {
        abortCycle(update_engine_error::archiveInvalid,
                   QStringLiteral("archive length differs from the appcast"));
        return;
    }
    prepare();
}

// Finding no update is passed on as an error value that carries a reason; the delegate gets it in
// both kinds of cycle, the driver only when the user asked.
void LinuxUpdateEngine::reportNoUpdate(int reason)
{
    UpdateError error = engineError(update_engine_error::noUpdate, QStringLiteral("no update"));
    error.userInfo.insert(QString::fromLatin1(kNoUpdateReasonKey), reason);
    m_delegate.didNotFindUpdate(error);
    if (m_kind == UpdateCheckKind::userInitiated)
        m_driver.showUpdateNotFound(error, [] {});
    finishCycle();
}

void LinuxUpdateEngine::abortCycle(qint64 code, const QString& description)
{
    abortCycle(engineError(code, description));
}

// Both are told before finishCycle, whose dismissUpdateInstallation and didFinishUpdateCycle close
// the cycle for them. A failed background cycle reaches the delegate but shows no error.
void LinuxUpdateEngine::abortCycle(const UpdateError& error)
{
    updateLog(QStringLiteral("engine cycle aborted domain=%1 code=%2").arg(error.domain).arg(error.code));
    m_delegate.didAbortWithError(error);
    if (m_kind == UpdateCheckKind::userInitiated)
        m_driver.showUpdaterError(error, [] {});
    finishCycle();
}

// The common end of a cycle, which does nothing when none runs. The state is cleared first and the
// driver and delegate are told last, so they find no cycle running when they hear of it.
void LinuxUpdateEngine::finishCycle()
{
    if (!m_cycleRunning)
        return;
    m_cycleRunning = false;
    ++m_cycleId;
    // Quietly: an abort reports the reply as finished, which must not end this cycle twice.
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr).data()) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    m_archive.reset();
    m_unpacking = false;
    discardStaging();
    m_preparedFolder.clear();
    m_driver.dismissUpdateInstallation();
    m_delegate.didFinishUpdateCycle();
    // If the delegate has started a check from didFinishUpdateCycle, a cycle runs again and this
    // arms nothing.
    scheduleCheck(0);
}

// ---- Checks the engine makes by itself --------------------------------------------------------

void LinuxUpdateEngine::setAutomaticChecks(bool automatic)
{
    m_automaticChecks = automatic;
    updateLog(
        QStringLiteral("automatic checks %1").arg(automatic ? QStringLiteral("on") : QStringLiteral("off")));
    scheduleCheck(0);
}

// Due one interval after the last check, or after now when there was none; never sooner than
// `notBefore` seconds. While a cycle runs nothing is armed: its end arms the next.
void LinuxUpdateEngine::scheduleCheck(double notBefore)
{
    cancelScheduledCheck();
    if (!m_automaticChecks || m_cycleRunning)
        return;
    const QDateTime now = m_settings.now();
    // With an interval of 3600 s and a last check 1000 s ago the delay is 2600 s; after 5000 s it
    // would be -1400, and max lifts it to notBefore, which is 0 except after a wake.
    const QDateTime due = (m_lastCheckAt.isValid() ? m_lastCheckAt : now)
                              .addMSecs(qint64(m_settings.scheduledCheckIntervalSeconds * 1000));
    const double delay = std::max(notBefore, double(now.msecsTo(due)) / 1000.0);
    QPointer<LinuxUpdateEngine> self(this);
    m_scheduledCheck = m_settings.scheduler(delay, [self] {
        if (self)
            self->scheduledCheckDue();
    });
}

void LinuxUpdateEngine::cancelScheduledCheck()
{
    if (std::shared_ptr<ScheduledCancellable> pending = std::exchange(m_scheduledCheck, nullptr))
        pending->cancel();
}

void LinuxUpdateEngine::scheduledCheckDue()
{
    m_scheduledCheck.reset();
    updateLog(QStringLiteral("scheduled check"));
    beginCycle(UpdateCheckKind::background);
}

// Timers do not run while the machine sleeps: the schedule is measured again against the clock,
// and a check that fell due meanwhile runs once the machine has settled.
void LinuxUpdateEngine::machineWoke()
{
    if (m_automaticChecks && !m_cycleRunning)
        scheduleCheck(kWakeCheckDelaySeconds);
}

} // namespace vandrel
