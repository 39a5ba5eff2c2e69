#pragma once

#include "host/update/install_gate.h"
#include "host/update/installation_swap.h"
#include "host/update/tar_unpack.h"
#include "host/update/update_engine.h"
#include "host/update/update_scheduling.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;
class QThreadPool;

namespace vandrel {

struct UpdateArchiveWork;
struct UnpackedUpdate;

struct LinuxUpdateEngineSettings {
    QUrl feedUrl;
    QByteArray publicKey; // raw Ed25519 public key, 32 bytes
    // The folder that is replaced as a whole; its parent holds the private staging folders, so the
    // swap is one exchange of two folders on one file system.
    QString installDir;
    QString programName;    // the program's file name inside the installation folder
    QString currentVersion; // the build version items are compared with
    // Starts the installed program once this one has quit; false when it could not be started.
    std::function<bool(const QString& installDir)> relaunch;
    // How unpacked bytes are written (empty: ::write); tests stand in a disk that fills up.
    TarFileWrite unpackWrite;
    // Where the work that blocks runs (signature checks, unpacking, removing staging folders);
    // none: Qt's global thread pool. Must outlive the engine's work.
    QThreadPool* workPool = nullptr;
    // Exchanges the prepared folder with the installation (empty: renameat2); tests stand in a
    // file system that refuses.
    FolderExchange exchangeFolders;
    // The engine's own timers and its "now".
    UpdateScheduler scheduler = mainQueueScheduler;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Tells when the machine wakes; not owned, must outlive the engine. None: nothing is checked
    // again at a wake.
    WakeSource* wakeSource = nullptr;
    // Once its user driver allows automatic checks, the engine checks by itself this long after
    // the last check, as long as it runs.
    double scheduledCheckIntervalSeconds = 24 * 60 * 60;
};

// The update engine of this platform: fetches the appcast, checks its signature, picks the newest
// item (never an older one), downloads and checks the archive's signature before anything is
// unpacked, unpacks into a private folder and swaps it in for the installation folder.
class LinuxUpdateEngine final : public QObject, public UpdaterEngine {
    Q_OBJECT
public:
    LinuxUpdateEngine(LinuxUpdateEngineSettings settings, UpdaterUserDriver& driver,
                      UpdaterDelegate& delegate, QObject* parent = nullptr);
    ~LinuxUpdateEngine() override;

    std::optional<UpdateError> startEngine() override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    void setAutomaticallyDownloadsUpdates(bool automatic) override { m_automaticDownloads = automatic; }

    bool cycleRunning() const { return m_cycleRunning; }

    static constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;
    // The whole appcast fetch, head and body: a feed that trickles in stays within it.
    static constexpr double kFeedDeadlineSeconds = 60;
    // A check that fell due while the machine slept waits this long after the wake, for the
    // network to come back.
    static constexpr double kWakeCheckDelaySeconds = 30;
    static constexpr qint64 kMaxArchiveBytes = qint64(2) << 30;

private:
    void beginCycle(UpdateCheckKind kind);
    void fetchFeed();
    static QCoro::Task<> readFeed(QPointer<LinuxUpdateEngine> self, quint64 cycle, QByteArray bytes,
                                  QByteArray publicKey, QThreadPool* pool);
    void feedRead(FeedSigningStatus status, const std::optional<QList<AppcastItem>>& items);
    void beginDownload(bool silent);
    static QCoro::Task<> downloadAfterCleanup(QPointer<LinuxUpdateEngine> self, quint64 cycle, bool silent,
                                              QFuture<int> cleanup);
    void startDownload(bool silent);
    void downloadPiece();
    void downloadFinished();
    void prepare();
    static QCoro::Task<> prepareArchive(QPointer<LinuxUpdateEngine> self, quint64 cycle,
                                        UpdateArchiveWork work);
    static std::function<void(double)> unpackProgressRelay(QPointer<LinuxUpdateEngine> self, quint64 cycle);
    void unpackProgress(double fraction);
    void archiveUnpacked(const UnpackedUpdate& unpacked, const QString& folder);
    void prepared();
    void installPrepared();
    void rollBack(const FolderExchange& exchange, const QString& install);
    void abortCycle(qint64 code, const QString& description);
    void abortCycle(const UpdateError& error);
    void reportNoUpdate(int reason);
    void finishCycle();
    void setAutomaticChecks(bool automatic);
    void scheduleCheck(double notBefore);
    void cancelScheduledCheck();
    void scheduledCheckDue();
    void machineWoke();
    void discardStaging();
    bool cycleIs(quint64 cycle) const { return m_cycleRunning && m_cycleId == cycle; }
    UpdateError engineError(qint64 code, const QString& description) const;

    LinuxUpdateEngineSettings m_settings;
    UpdaterUserDriver& m_driver;
    UpdaterDelegate& m_delegate;
    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_automaticDownloads = false;
    bool m_automaticChecks = false;
    QDateTime m_lastCheckAt;
    std::shared_ptr<ScheduledCancellable> m_scheduledCheck;
    std::shared_ptr<ScheduledCancellable> m_feedDeadline;
    bool m_started = false;
    QFuture<int> m_leftoverCleanup;

    bool m_cycleRunning = false;
    quint64 m_cycleId = 0;
    UpdateCheckKind m_kind = UpdateCheckKind::background;
    AppcastItem m_item;
    bool m_silent = false;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_feedBytes;
    // Shared with the workers that write into it; removed by whoever lets go of it last.
    std::shared_ptr<QTemporaryDir> m_staging;
    std::unique_ptr<QFile> m_archive;
    qint64 m_received = 0;
    bool m_downloadOverflow = false;
    bool m_unpacking = false;
    QString m_preparedFolder;
};

} // namespace vandrel
