#include "host/update/linux_update_engine.h"

#include "host/update/appcast.h"
#include "host/update/installation_swap.h"
#include "host/update/tar_unpack.h"
#include "host/update/update_log.h"
#include "host/update/update_signature.h"
#include "host/update/update_thread_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

namespace vandrel {

namespace {

constexpr int kEngineTransferTimeoutMs = 60'000;
constexpr const char* kPreparedFolderName = "unpacked";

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

struct UnpackedUpdate {
    TarUnpackResult result;
    bool holdsProgram = false;
};

struct UpdateArchiveWork {
    QString archive;
    QByteArray signature;
    QByteArray publicKey;
    QString folder; // where it is unpacked, a new folder inside the staging folder
    QString programName;
    TarFileWrite write;
    QThreadPool* pool = nullptr;
};

namespace {

// Unpacks the downloaded archive into `folder`, a new folder, and removes the archive. Blocks for
// as long as the disk takes.
UnpackedUpdate unpackDownloadedArchive(const QString& archive, const QString& folder,
                                       const QString& programName, const TarUnpackOptions& options)
{
    UnpackedUpdate unpacked;
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0) {
        const int error = errno;
        unpacked.result = {error == ENOSPC || error == EDQUOT ? TarUnpackResult::Failure::diskFull
                                                              : TarUnpackResult::Failure::refused,
                           QStringLiteral("folder cannot be made")};
    } else {
        unpacked.result = extractTarGzArchive(archive, folder, options);
    }
    QFile::remove(archive);
    if (!unpacked.result.ok())
        return unpacked;
    unpacked.holdsProgram = QFileInfo(folder + QLatin1Char('/') + programName).isExecutable();
    // Readable by everyone who may run the program, whatever the umask gave the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return unpacked;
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
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    m_archive.reset();
    discardStaging();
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

std::optional<UpdateError> LinuxUpdateEngine::startEngine()
{
    if (m_settings.publicKey.size() != kUpdatePublicKeyBytes || !m_settings.feedUrl.isValid())
        return engineError(update_engine_error::appcastFailed,
                           QStringLiteral("update feed or key is not configured"));
    const QFileInfo install(m_settings.installDir);
    const QFileInfo parent(install.absolutePath());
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
        // Checks are scheduled by the host; the engine keeps no schedule of its own.
        m_driver.showUpdatePermissionRequest([](UpdaterUserDriver::PermissionAnswer) {});
    }
    return std::nullopt;
}

void LinuxUpdateEngine::checkForUpdates() { beginCycle(UpdateCheckKind::userInitiated); }

void LinuxUpdateEngine::checkForUpdatesInBackground() { beginCycle(UpdateCheckKind::background); }

void LinuxUpdateEngine::beginCycle(UpdateCheckKind kind)
{
    if (!m_started)
        return;
    if (m_cycleRunning) {
        // The cycle under way now reports to the user as well, as if the user had started it.
        if (kind == UpdateCheckKind::userInitiated)
            m_kind = kind;
        updateLog(QStringLiteral("engine check joins the running cycle"));
        return;
    }
    m_cycleRunning = true;
    ++m_cycleId;
    m_kind = kind;
    m_item = {};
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
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        m_feedBytes += reply->readAll();
        if (m_feedBytes.size() > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        m_reply = nullptr;
        m_feedBytes += reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200 || m_feedBytes.size() > kMaxFeedBytes) {
            updateLog(QStringLiteral("appcast fetch failed status=%1 error=%2")
                          .arg(status)
                          .arg(int(reply->error())));
            abortCycle(update_engine_error::appcastFailed, QStringLiteral("appcast could not be loaded"));
            return;
        }
        readFeed(this, m_cycleId, std::exchange(m_feedBytes, {}), m_settings.publicKey, m_settings.workPool);
    });
}

QCoro::Task<> LinuxUpdateEngine::readFeed(QPointer<LinuxUpdateEngine> self, quint64 cycle, QByteArray bytes,
                                          QByteArray publicKey, QThreadPool* pool)
{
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
    if (!self || !self->cycleIs(cycle))
        co_return;
    self->feedRead(reading.status, reading.items);
}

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
        reportNoUpdate(againstRunning < 0 ? 2 : 1);
        return;
    }
    m_item = *best;
    if (std::optional<UpdateError> refusal = m_delegate.shouldProceedWithUpdate(m_item, m_kind)) {
        abortCycle(*refusal);
        return;
    }
    m_delegate.didFindValidUpdate(m_item);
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

void LinuxUpdateEngine::downloadPiece()
{
    if (!m_reply || !m_archive)
        return;
    const QByteArray piece = m_reply->readAll();
    const qint64 limit = m_item.archiveLength > 0 ? m_item.archiveLength : kMaxArchiveBytes;
    if (m_received + piece.size() > limit) {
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
    downloadPiece();
    reply->deleteLater();
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool flushed = m_archive && m_archive->flush();
    if (m_archive)
        m_archive->close();
    if (m_downloadOverflow) {
        abortCycle(update_engine_error::archiveInvalid, QStringLiteral("archive is longer than announced"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200 || !flushed) {
        updateLog(QStringLiteral("download failed status=%1 error=%2").arg(status).arg(int(reply->error())));
        abortCycle(update_engine_error::downloadFailed, QStringLiteral("archive could not be downloaded"));
        return;
    }
    if (m_item.archiveLength > 0 && m_received != m_item.archiveLength) {
        abortCycle(update_engine_error::archiveInvalid,
                   QStringLiteral("archive length differs from the appcast"));
        return;
    }
    prepare();
}

void LinuxUpdateEngine::prepare()
{
    UpdateArchiveWork work{
        .archive = m_archive->fileName(),
        .signature = m_item.archiveSignature,
        .publicKey = m_settings.publicKey,
        .folder = m_staging->filePath(QString::fromLatin1(kPreparedFolderName)),
        .programName = m_settings.programName,
        .write = m_settings.unpackWrite,
        .pool = m_settings.workPool,
    };
    prepareArchive(this, m_cycleId, std::move(work));
}

// Each worker takes a shared copy of the staging folder, which this frame never holds: whoever
// lets go of the folder last removes it, and that must be a worker, never the UI thread.
QCoro::Task<> LinuxUpdateEngine::prepareArchive(QPointer<LinuxUpdateEngine> self, quint64 cycle,
                                                UpdateArchiveWork work)
{
    try {
        // The signature is checked before a single entry of the archive is looked at.
        const bool genuine = co_await onThreadPool(
            [work, staging = self->m_staging] {
                return verifyUpdateFileSignature(work.archive, work.signature, work.publicKey);
            },
            work.pool);
        if (!self || !self->cycleIs(cycle)) {
            co_return;
        }
        if (!genuine) {
            self->abortCycle(update_engine_error::archiveSignatureInvalid,
                             QStringLiteral("archive signature is not valid"));
            co_return;
        }
        self->m_unpacking = true;
        if (!self->m_silent)
            self->m_driver.showDownloadDidStartExtractingUpdate();
        TarUnpackOptions options;
        options.write = work.write;
        options.progress = unpackProgressRelay(self, cycle);
        const UnpackedUpdate unpacked = co_await onThreadPool(
            [work, options, staging = self->m_staging] {
                return unpackDownloadedArchive(work.archive, work.folder, work.programName, options);
            },
            work.pool);
        if (!self || !self->cycleIs(cycle))
            co_return;
        self->m_unpacking = false;
        self->archiveUnpacked(unpacked, work.folder);
    } catch (const std::exception&) {
        updateLog(QStringLiteral("archive could not be prepared"));
        if (self && self->cycleIs(cycle)) {
            self->m_unpacking = false;
            self->abortCycle(update_engine_error::archiveUnpackRefused,
                             QStringLiteral("archive cannot be unpacked safely"));
        }
    }
}

std::function<void(double)> LinuxUpdateEngine::unpackProgressRelay(QPointer<LinuxUpdateEngine> self,
                                                                   quint64 cycle)
{
    // Called on the worker: the latest fraction waits there, and at most one delivery of it is
    // queued to the UI thread at a time, however fast the pieces come.
    struct Latest {
        std::atomic<double> fraction{0};
        std::atomic<bool> queued{false};
    };
    auto latest = std::make_shared<Latest>();
    return [self, cycle, latest](double fraction) {
        latest->fraction.store(fraction);
        if (latest->queued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cycle, latest] {
                latest->queued.store(false);
                const double value = latest->fraction.load();
                if (self && self->cycleIs(cycle))
                    self->unpackProgress(value);
            },
            Qt::QueuedConnection);
    };
}

void LinuxUpdateEngine::unpackProgress(double fraction)
{
    if (m_unpacking && !m_silent)
        m_driver.showExtractionReceivedProgress(fraction);
}

void LinuxUpdateEngine::archiveUnpacked(const UnpackedUpdate& unpacked, const QString& folder)
{
    if (unpacked.result.failure == TarUnpackResult::Failure::diskFull) {
        updateLog(QStringLiteral("archive cannot be unpacked: %1").arg(unpacked.result.error));
        abortCycle(update_engine_error::unpackDiskFull,
                   QStringLiteral("not enough disk space to unpack the update"));
        return;
    }
    if (!unpacked.result.ok()) {
        updateLog(QStringLiteral("archive refused: %1").arg(unpacked.result.error));
        abortCycle(update_engine_error::archiveUnpackRefused,
                   QStringLiteral("archive cannot be unpacked safely"));
        return;
    }
    // A signed archive without the program would leave nothing to start after the swap.
    if (!unpacked.holdsProgram) {
        abortCycle(update_engine_error::archiveInvalid, QStringLiteral("archive holds no program"));
        return;
    }
    m_preparedFolder = folder;
    prepared();
}

void LinuxUpdateEngine::prepared()
{
    const quint64 cycle = m_cycleId;
    QPointer<LinuxUpdateEngine> self(this);
    if (m_silent) {
        const bool hostInstalls = m_delegate.willInstallUpdateOnQuit(m_item, [self, cycle] {
            QTimer::singleShot(0, self, [self, cycle] {
                if (self && self->m_cycleId == cycle && self->m_cycleRunning)
                    self->installPrepared();
            });
        });
        if (!hostInstalls) {
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [self, cycle] {
                if (self && self->m_cycleId == cycle && self->m_cycleRunning)
                    self->installPrepared();
            });
        }
        return;
    }
    m_driver.showReadyToInstallAndRelaunch([self, cycle](UpdateChoice choice) {
        QTimer::singleShot(0, self, [self, cycle, choice] {
            if (!self || self->m_cycleId != cycle || !self->m_cycleRunning)
                return;
            if (choice == UpdateChoice::install)
                self->installPrepared();
            else
                self->finishCycle();
        });
    });
}

// The prepared folder and the installation folder change places in one step, so the
// installation is complete before and after, whatever happens in between. The old installation
// then lies in the staging folder, where it stays until the new program has started and removes
// it (the running program's files are there). When the new program cannot be started, the
// folders change places again.
void LinuxUpdateEngine::installPrepared()
{
    if (m_preparedFolder.isEmpty())
        return;
    const QString install = QFileInfo(m_settings.installDir).absoluteFilePath();
    const FolderExchange exchange = m_settings.exchangeFolders ? m_settings.exchangeFolders : exchangeFolders;
    if (const int refusal = exchange(m_preparedFolder, install); refusal != 0) {
        // Never two renames instead: between them there would be no installation at all.
        updateLog(QStringLiteral("installation cannot be exchanged errno=%1").arg(refusal));
        abortCycle(update_engine_error::installFailed,
                   exchangeUnsupported(refusal)
                       ? QStringLiteral("the file system cannot exchange the installation folder in one step")
                       : QStringLiteral("installation cannot be exchanged"));
        return;
    }
    m_staging->setAutoRemove(false);
    if (!(m_settings.relaunch && m_settings.relaunch(install))) {
        rollBack(exchange, install);
        return;
    }
    m_preparedFolder.clear();
    updateLog(QStringLiteral("installed version %1").arg(m_item.version));
    // From now on the installed build is the one later checks compare with.
    m_settings.currentVersion = m_item.version;
    m_driver.showInstallingUpdate(true, {});
    finishCycle();
}

void LinuxUpdateEngine::rollBack(const FolderExchange& exchange, const QString& install)
{
    if (const int refusal = exchange(m_preparedFolder, install); refusal != 0) {
        // The new version stays installed under a program of the old one; the old installation
        // stays in the staging folder until the next start.
        updateLog(QStringLiteral("rollback FAILED errno=%1: version %2 stays installed")
                      .arg(refusal)
                      .arg(m_item.version));
        m_settings.currentVersion = m_item.version;
        m_preparedFolder.clear();
        UpdateError error = engineError(
            update_engine_error::installFailed,
            QStringLiteral("the new program cannot be started and the old installation cannot be put back"));
        error.userInfo.insert(QString::fromLatin1(kRollbackFailedKey), true);
        abortCycle(error);
        return;
    }
    updateLog(QStringLiteral("the new program cannot be started; the installation is put back"));
    m_staging->setAutoRemove(true);
    abortCycle(update_engine_error::installFailed,
               QStringLiteral("the new program cannot be started; the installation is unchanged"));
}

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

void LinuxUpdateEngine::abortCycle(const UpdateError& error)
{
    updateLog(QStringLiteral("engine cycle aborted domain=%1 code=%2").arg(error.domain).arg(error.code));
    m_delegate.didAbortWithError(error);
    if (m_kind == UpdateCheckKind::userInitiated)
        m_driver.showUpdaterError(error, [] {});
    finishCycle();
}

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
}

} // namespace vandrel
