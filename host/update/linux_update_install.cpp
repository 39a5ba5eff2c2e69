#include "host/update/linux_update_engine.h"

#include "host/update/installation_swap.h"
#include "host/update/update_log.h"
#include "host/update/update_signature.h"
#include "host/update/update_thread_pool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

// The engine's second half: a downloaded archive checked and unpacked on the thread pool, and the
// prepared folder swapped in for the installation.

namespace vandrel {

namespace {

constexpr const char* kPreparedFolderName = "unpacked";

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
    // The files reach the disk before the folder can become the installation: an exchange that
    // outlives a power cut must not leave an installation of empty files.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int synced = folderFd < 0 ? -1 : ::syncfs(folderFd);
    const int syncError = synced != 0 ? errno : 0;
    if (folderFd >= 0)
        ::close(folderFd);
    if (synced != 0) {
        unpacked.result = {syncError == ENOSPC || syncError == EDQUOT ? TarUnpackResult::Failure::diskFull
                                                                      : TarUnpackResult::Failure::refused,
                           QStringLiteral("unpacked files cannot be written to the disk")};
        return unpacked;
    }
    unpacked.holdsProgram = QFileInfo(folder + QLatin1Char('/') + programName).isExecutable();
    // Readable by everyone who may run the program, whatever the umask gave the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return unpacked;
}

} // namespace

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

} // namespace vandrel
