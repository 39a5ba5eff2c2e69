/*
 * Fetches one document over HTTP(S), follows redirects, streams the body into a part file while
 * hashing it, and renames it to its real name once size and hash match. Control runs from
 * download() through runDownload(), which owns bookkeeping and cleanup, to fetch(), which handles
 * requests and statuses, and receive(), which handles the body. The inner two report trouble by
 * throwing, and runDownload() turns that into a snapshot and an outcome. The coroutines share
 * State by shared_ptr and never touch the controller, so they can outlive it. Cancelling needs
 * both the operation's flag and a raised generation.
 */
#include "state/assistant/assistant_doc_download_controller.h"

#include "base/activity/activity_registry.h"
#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/file_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

const QString kDocDownloadLogTag = QStringLiteral("assistant-doc-download");

} // namespace

// Named outside the file's anonymous namespace: download coroutine frames hold them.

// A download ended early with a failure the card shows.
class AssistantDocFailed : public std::runtime_error {
public:
    explicit AssistantDocFailed(AssistantDocDownloadFailure failure)
        : std::runtime_error("assistant document download failed")
        , m_failure(failure)
    {
    }
    AssistantDocDownloadFailure failure() const { return m_failure; }

private:
    AssistantDocDownloadFailure m_failure;
};

// A download ended because it was cancelled; whoever cancelled it set the state.
class AssistantDocCancelled : public std::runtime_error {
public:
    AssistantDocCancelled()
        : std::runtime_error("assistant document download cancelled")
    {
    }
};

// The private folder could not be made or is not ours.
class AssistantDocFolderError : public std::runtime_error {
public:
    AssistantDocFolderError()
        : std::runtime_error("assistant document folder refused")
    {
    }
};

// Some of the private folder could not be deleted.
class AssistantDocPurgeError : public std::runtime_error {
public:
    AssistantDocPurgeError()
        : std::runtime_error("assistant document folder not purged")
    {
    }
};

namespace {

// The file a download is written to before it is renamed to `target`. A document name may have
// 255 bytes itself, so ".part" could make it too long: such a name is shortened with a hash.
QString assistantDocPartPath(const QString& target)
{
    // With target "/t/a/report.pdf" the last slash is at 4, so left(5) keeps "/t/a/" and mid(5)
    // gives "report.pdf". Keeping the part file in the same folder lets rename() replace the
    // target without crossing file systems.
    const qsizetype slash = target.lastIndexOf(u'/');
    return target.left(slash + 1) + boundedFileNameWithSuffix(target.mid(slash + 1), QStringLiteral(".part"));
}

// Makes `path` a folder of ours: created with mode 0700 when missing; one that exists must be a
// real folder (not a link to elsewhere), owned by this user and closed to everyone else, or
// another local user could read the documents or plant files where they are written.
bool ensurePrivateDocFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing path is no failure yet; the checks below decide whether it is acceptable.
    // mkdir() makes one level only, so the parent must exist already.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat() describes a link itself, where stat() would describe the folder it points to and let
    // the link pass as a folder.
    if (::lstat(native.constData(), &info) != 0)
        return false;
    // The mask 077 picks the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050
    // and is refused.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Deletes `path` and, for a real folder, everything in it. A symbolic link is removed itself
// and never followed, so a link planted in the folder cannot turn the purge onto other files.
bool removeDocTreeNoFollow(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // A path that is already gone counts as removed, so purging a folder that was never made
    // succeeds.
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(native.constData()) == 0;
    bool removed = true;
    // Hidden and System are needed to list dot files and broken links; an entry left out would
    // stay behind and make the rmdir() below fail.
    const QStringList entries =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The recursive call stands left of && so that it runs for every entry, even after one has
    // failed. One stubborn file does not keep the rest from being deleted.
    for (const QString& entry : entries)
        removed = removeDocTreeNoFollow(path + u'/' + entry) && removed;
    return ::rmdir(native.constData()) == 0 && removed;
}

// Best effort: the result of unlink() is ignored, so a missing file is fine. An empty path means
// there is nothing to delete, which runDownload() uses once its part file has been renamed.
void removeDocFileQuietly(const QString& path)
{
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

// Stands for a key without an entry, and is also what a cancelled or discarded copy goes back to.
AssistantDocDownloadSnapshot docIdleSnapshot() { return AssistantDocDownloadSnapshot{}; }

} // namespace

// The cancellation handle of one running download, shared by the table in State and the coroutine
// frames. The flag is what the download tests after each wait; the signal is handed to the
// transport so that a pending request can end early.
struct AssistantDocDownloadController::Operation {
    bool cancelled = false;
    std::shared_ptr<AssistantDocAbortSignal> abort = std::make_shared<AssistantDocAbortSignal>();

    void cancel()
    {
        // Set before the abort, so a download that resumes because of it already sees the flag and
        // ends as cancelled. Otherwise the aborted request would be reported as offline.
        cancelled = true;
        abort->abort();
    }
};

// Everything the controller and its running downloads share. It lives until the last of them lets
// go, which may be after the controller is destroyed; `disposed` tells late downloads that nobody
// is listening.
struct AssistantDocDownloadController::State {
    ActivityRegistry* registry = nullptr;
    QString principalNamespace;
    std::shared_ptr<AssistantDocTransport> transport;
    TemporaryDirectory temporaryDirectory;
    QHash<QString, AssistantDocDownloadSnapshot> snapshots;
    // Entries are never erased, even when the snapshots are cleared: a count starting again from 0
    // could make an old download's number current again.
    QHash<QString, qint64> generations;
    // Holds at most one download per key; the entry stays until that download has finished its
    // cleanup.
    QHash<QString, std::shared_ptr<Operation>> operations;
    bool disposed = false;
    // Empty until the first download asks for it, then kept, also after a purge.
    QString root;
    std::function<void()> notify;

    bool isCurrent(const QString& key, qint64 generation) const
    {
        // A first download gets generation 1; a cancel raises the stored number to 2, so the
        // download's 1 no longer matches and its later writes are skipped.
        return !disposed && generations.value(key) == generation;
    }

    void put(const QString& key, const AssistantDocDownloadSnapshot& snapshot)
    {
        // Stored before the signal goes out, because listeners read the snapshot from inside their
        // slot. Such a slot may also call back into the controller, so callers must expect the
        // state to have changed when put() returns.
        snapshots.insert(key, snapshot);
        notify();
    }

    QString rootPath()
    {
        // Only works out the path; ensurePrivateDocFolder() makes the folder. An empty answer is
        // not remembered, so the next download asks again.
        if (root.isEmpty()) {
            const QString temporary = temporaryDirectory();
            if (!temporary.isEmpty())
                root = QDir::cleanPath(temporary) + u'/' + kFolderName;
        }
        return root;
    }

    // Deletes a copy only while it is one of ours: a file the user saved elsewhere stays.
    void removeIfPrivate(const QString& path) const
    {
        // Without a root the prefix below would be just "/", which every absolute path starts
        // with.
        if (root.isEmpty())
            return;
        // Cleaning resolves ".." before the comparison, so a path that climbs out of the root does
        // not match. The slash after the root keeps out a sibling folder whose name merely begins
        // the same way.
        if (QDir::cleanPath(path).startsWith(root + u'/'))
            removeDocFileQuietly(QDir::cleanPath(path));
    }

    void purgeRoot() const
    {
        if (root.isEmpty())
            return;
        // The failure is thrown only to reach the shared log line below. It must not travel
        // further, since dispose() purges from within the destructor.
        try {
            if (!removeDocTreeNoFollow(root))
                throw AssistantDocPurgeError();
        } catch (...) {
            Log::w(kDocDownloadLogTag,
                   QStringLiteral("purge failed err=") + exceptionTypeName(std::current_exception()));
        }
    }
};

AssistantDocDownloadController::AssistantDocDownloadController(
    ActivityRegistry& activityRegistry, QString principalNamespace,
    std::shared_ptr<AssistantDocTransport> transport, TemporaryDirectory temporaryDirectory, QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    // Kept as a plain pointer, so the registry must outlive the use of this controller.
    m_state->registry = &activityRegistry;
    m_state->principalNamespace = std::move(principalNamespace);
    m_state->transport = transport ? std::move(transport) : std::make_shared<IoAssistantDocTransport>();
    m_state->temporaryDirectory = temporaryDirectory
                                      ? std::move(temporaryDirectory)
                                      : TemporaryDirectory([] { return AppPaths::temporary(); });
    // State owns `notify`, so capturing a shared_ptr to State would be a cycle that never frees
    // it. The QPointer turns null when the controller is destroyed while a download still holds
    // State.
    QPointer<AssistantDocDownloadController> self(this);
    const std::weak_ptr<State> weak = m_state;
    m_state->notify = [self, weak] {
        const std::shared_ptr<State> state = weak.lock();
        if (self && state && !state->disposed)
            Q_EMIT self->changed();
    };
}

AssistantDocDownloadController::~AssistantDocDownloadController()
{
    if (!m_state->disposed)
        dispose();
}

AssistantDocDownloadScope AssistantDocDownloadController::scopeFor(const AssistantDocFileV1& file,
                                                                   const QString& conversationId) const
{
    // Name, URL and hash are not part of the scope: two records with the same document id in one
    // conversation share one snapshot and one folder.
    return AssistantDocDownloadScope{.principalNamespace = m_state->principalNamespace,
                                     .conversationId = conversationId,
                                     .docId = file.docId};
}

AssistantDocDownloadSnapshot AssistantDocDownloadController::snapshotOf(const AssistantDocFileV1& file,
                                                                        const QString& conversationId) const
{
    return m_state->snapshots.value(scopeFor(file, conversationId).key(), docIdleSnapshot());
}

// Still answers the path after a purge has deleted the folder itself.
QString AssistantDocDownloadController::temporaryRoot() const { return m_state->root; }

QCoro::Task<AssistantDocDownloadOutcome> AssistantDocDownloadController::download(AssistantDocFileV1 file,
                                                                                  QString conversationId)
{
    // The static coroutine gets State and copies of the arguments, so its frame depends neither on
    // this object nor on the caller's variables.
    return runDownload(m_state, file, scopeFor(file, conversationId).key());
}

QCoro::Task<AssistantDocDownloadOutcome>
AssistantDocDownloadController::runDownload(std::shared_ptr<State> state, AssistantDocFileV1 file,
                                            QString key)
{
    const AssistantDocDownloadOutcome unavailable{AssistantDocDownloadFailure::unavailable};
    // A second call for a key that is busy is answered at once and leaves the snapshot alone. A
    // cancelled download also counts as busy until it has cleaned up, which keeps two downloads of
    // one key from writing the same part file.
    if (state->disposed || state->operations.contains(key))
        co_return unavailable;

    const qint64 generation = ++state->generations[key];
    const auto operation = std::make_shared<Operation>();
    state->operations.insert(key, operation);
    ActivityLease lease = state->registry->acquire(ActivitySite::assistantDocDownload);
    state->put(key, AssistantDocDownloadSnapshot{.phase = AssistantDocDownloadPhase::downloading,
                                                 .receivedBytes = 0,
                                                 .totalBytes = file.size});

    QString part;
    // Each branch below stores its result here instead of returning, so the cleanup after the try
    // runs for every ending.
    std::optional<AssistantDocDownloadOutcome> outcome;
    try {
        // A missing or refused folder ends in the catch-all below and is shown as a storage
        // failure.
        const QString root = state->rootPath();
        if (root.isEmpty() || !ensurePrivateDocFolder(root))
            throw AssistantDocFolderError();
        // The root has to be accepted first, as the folder for this key is made one level inside
        // it.
        const QString folder = root + u'/' + assistantDocScopeFolderName(key);
        if (!ensurePrivateDocFolder(folder))
            throw AssistantDocFolderError();
        // Nothing has been awaited yet, but the put() above ran the listeners, and one of them may
        // have cancelled this download.
        if (!state->isCurrent(key, generation)) {
            outcome = unavailable;
        } else {
            // The name passed the document name rules: one path component, nothing to escape.
            const QString target = folder + u'/' + file.name;
            // Remembered here before any byte is written, so that the cleanup finds the file
            // however the download fails. receive() derives the same path from `target`.
            part = assistantDocPartPath(target);
            // Removes what an interrupted run left behind. If the name is a link, the link goes,
            // so the open in receive() does not write through it.
            removeDocFileQuietly(part);
            const QString saved = co_await fetch(state, operation, file, key, generation, target);
            if (state->isCurrent(key, generation))
                state->put(key, AssistantDocDownloadSnapshot{.phase = AssistantDocDownloadPhase::ready,
                                                             .receivedBytes = file.size,
                                                             .totalBytes = file.size,
                                                             .savedPath = saved});
            outcome = AssistantDocDownloadOutcome{saved};
            // The part file now carries its final name, so there is nothing left for the cleanup
            // to delete.
            part.clear();
        }
    } catch (const AssistantDocCancelled&) {
        outcome = unavailable;
    } catch (const AssistantDocFailed& failed) {
        Log::w(kDocDownloadLogTag,
               QStringLiteral("download failed reason=") + assistantDocDownloadFailureName(failed.failure()));
        if (state->isCurrent(key, generation))
            state->put(key, AssistantDocDownloadSnapshot{.phase = AssistantDocDownloadPhase::failed,
                                                         .receivedBytes = 0,
                                                         .totalBytes = file.size,
                                                         .failure = failed.failure()});
        outcome = AssistantDocDownloadOutcome{failed.failure()};
    } catch (...) {
        // Takes whatever is not one of the two expected endings, folder errors included. Only the
        // type name of the exception is logged.
        Log::w(kDocDownloadLogTag,
               QStringLiteral("download failed err=") + exceptionTypeName(std::current_exception()));
        if (state->isCurrent(key, generation))
            state->put(key, AssistantDocDownloadSnapshot{.phase = AssistantDocDownloadPhase::failed,
                                                         .receivedBytes = 0,
                                                         .failure = AssistantDocDownloadFailure::storage});
        outcome = AssistantDocDownloadOutcome{AssistantDocDownloadFailure::storage};
    }
    removeDocFileQuietly(part);
    lease.close();
    // dispose() may have emptied the table already, so the entry is removed only while it is still
    // this download's own.
    if (state->operations.value(key) == operation)
        state->operations.remove(key);
    co_return *outcome;
}

QCoro::Task<QString> AssistantDocDownloadController::fetch(std::shared_ptr<State> state,
                                                           std::shared_ptr<Operation> operation,
                                                           AssistantDocFileV1 file, QString key,
                                                           qint64 generation, QString target)
{
    QUrl url = file.url;
    // One pass per request: the first request plus five redirects makes six passes, 0 to 5.
    for (int request = 0; request <= kMaxRedirects; ++request) {
        if (operation->cancelled)
            throw AssistantDocCancelled();
        // Checked on every pass, so a redirect target is judged before it is contacted.
        if (!assistantDocUrlIsTrusted(url))
            throw AssistantDocFailed(AssistantDocDownloadFailure::untrusted);

        std::unique_ptr<AssistantDocResponse> response;
        // The error is only noted in the handler and judged below, after the cancel check: an
        // abort caused by cancel() also arrives as a transport error and must not be shown as a
        // failure.
        std::optional<AssistantDocTransportError::Kind> transportFailure;
        try {
            response = co_await state->transport->get(url, operation->abort);
        } catch (const AssistantDocTransportError& error) {
            transportFailure = error.kind();
        }
        // Cancelling can lose the race against an answer, in which case the response is already
        // here and has to be released.
        if (operation->cancelled) {
            if (response)
                response->release();
            throw AssistantDocCancelled();
        }
        if (transportFailure) {
            switch (*transportFailure) {
            case AssistantDocTransportError::Kind::untrusted:
                throw AssistantDocFailed(AssistantDocDownloadFailure::untrusted);
            case AssistantDocTransportError::Kind::unavailable:
                throw AssistantDocFailed(AssistantDocDownloadFailure::unavailable);
            case AssistantDocTransportError::Kind::offline:
            // An abort gets this far only when the operation was not cancelled, so it is treated
            // like a lost connection.
            case AssistantDocTransportError::Kind::aborted:
                throw AssistantDocFailed(AssistantDocDownloadFailure::offline);
            }
        }

        const int status = response->status();
        if (status == 200) {
            // The release sits here, on both ways out, so that receive() can throw from anywhere
            // without caring about the response.
            try {
                const QString saved =
                    co_await receive(state, operation, *response, file, key, generation, target);
                response->release();
                co_return saved;
            } catch (...) {
                response->release();
                throw;
            }
        }
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            // The location is read before the response is released, and resolved against the URL
            // just requested, which after a redirect is no longer file.url.
            const AssistantDocRedirect next = resolveAssistantDocRedirect(url, response->location());
            response->release();
            // A redirect without a target is a server that cannot deliver; one with an
            // unacceptable target counts as untrusted.
            if (const auto* problem = std::get_if<AssistantDocRedirectProblem>(&next)) {
                throw AssistantDocFailed(*problem == AssistantDocRedirectProblem::missing
                                             ? AssistantDocDownloadFailure::unavailable
                                             : AssistantDocDownloadFailure::untrusted);
            }
            url = std::get<QUrl>(next);
            continue;
        }
        // Every other status ends the download: 404 and 206 are below 500 and give unavailable,
        // 503 gives offline.
        response->release();
        throw AssistantDocFailed(status < 500 ? AssistantDocDownloadFailure::unavailable
                                              : AssistantDocDownloadFailure::offline);
    }
    // The last allowed request answered with yet another redirect.
    throw AssistantDocFailed(AssistantDocDownloadFailure::unavailable);
}

QCoro::Task<QString> AssistantDocDownloadController::receive(std::shared_ptr<State> state,
                                                             std::shared_ptr<Operation> operation,
                                                             AssistantDocResponse& response,
                                                             AssistantDocFileV1 file, QString key,
                                                             qint64 generation, QString target)
{
    const qint64 declared = file.size;
    // A wrong announced length is refused before a file is opened. A response that announces none
    // goes on, and the count of received bytes decides.
    if (response.contentLength() && *response.contentLength() != declared)
        throw AssistantDocFailed(AssistantDocDownloadFailure::integrity);
    if (declared > AssistantDocFileV1::kMaxBytes)
        throw AssistantDocFailed(AssistantDocDownloadFailure::oversize);

    const QString part = assistantDocPartPath(target);
    // Fed chunk by chunk beside the write, so the finished file need not be read again.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 received = 0;
    {
        // The inner block closes the file before it is renamed, and when something throws, before
        // runDownload() deletes it.
        QFile out(part);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw AssistantDocFailed(AssistantDocDownloadFailure::offline);
        for (;;) {
            // Catches a cancel made by a listener during the put() at the end of the previous
            // pass; the check after the wait catches one made while waiting.
            if (operation->cancelled)
                throw AssistantDocCancelled();
            std::optional<QByteArray> chunk;
            bool transportFailed = false;
            try {
                chunk = co_await response.nextChunk();
            } catch (const AssistantDocTransportError&) {
                transportFailed = true;
            }
            if (operation->cancelled)
                throw AssistantDocCancelled();
            if (transportFailed)
                throw AssistantDocFailed(AssistantDocDownloadFailure::offline);
            // No chunk means the body has ended, which may be too early; the size check after the
            // loop finds that out.
            if (!chunk)
                break;
            // Counted before writing, so the file never grows beyond the declared size. With 1000
            // declared, chunks of 600 and 500 make 1100, and the second is refused unwritten.
            received += chunk->size();
            if (received > declared)
                throw AssistantDocFailed(AssistantDocDownloadFailure::oversize);
            if (out.write(*chunk) != chunk->size())
                throw AssistantDocFailed(AssistantDocDownloadFailure::offline);
            digest.addData(*chunk);
            if (state->isCurrent(key, generation))
                state->put(key, AssistantDocDownloadSnapshot{.phase = AssistantDocDownloadPhase::downloading,
                                                             .receivedBytes = received,
                                                             .totalBytes = declared});
        }
        // QFile buffers its writes, so a full disk may show up only here. It has to be noticed
        // before the rename, because the hash covers the chunks and not what reached the disk.
        if (!out.flush())
            throw AssistantDocFailed(AssistantDocDownloadFailure::offline);
        out.close();
    }

    // A body of 900 bytes where 1000 were declared fails on the count alone. toHex() yields
    // lower-case digits and the comparison is exact, so the declared hash must be lower case too.
    if (received != declared || QString::fromLatin1(digest.result().toHex()) != file.sha256)
        throw AssistantDocFailed(AssistantDocDownloadFailure::integrity);
    if (operation->cancelled)
        throw AssistantDocCancelled();
    // rename() puts the checked file in place of an older copy in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
        throw AssistantDocFailed(AssistantDocDownloadFailure::storage);
    co_return target;
}

void AssistantDocDownloadController::cancel(const AssistantDocFileV1& file, const QString& conversationId)
{
    const QString key = scopeFor(file, conversationId).key();
    // Held as a shared_ptr of its own, since the download may drop its table entry while it is
    // being cancelled. Without a running download nothing changes, and a finished copy stays
    // ready.
    const std::shared_ptr<Operation> operation = m_state->operations.value(key);
    if (!operation)
        return;
    operation->cancel();
    // From here on the old download can no longer write over the idle snapshot set below.
    ++m_state->generations[key];
    if (!m_state->disposed)
        m_state->put(key, docIdleSnapshot());
}

void AssistantDocDownloadController::discard(const AssistantDocFileV1& file, const QString& conversationId)
{
    const QString key = scopeFor(file, conversationId).key();
    // Read before put() replaces it, as the snapshot is the only record of where the copy lies.
    const AssistantDocDownloadSnapshot snapshot = m_state->snapshots.value(key, docIdleSnapshot());
    if (snapshot.savedPath)
        m_state->removeIfPrivate(*snapshot.savedPath);
    ++m_state->generations[key];
    if (!m_state->disposed)
        m_state->put(key, docIdleSnapshot());
}

void AssistantDocDownloadController::adoptSavedCopy(const AssistantDocFileV1& file,
                                                    const QString& conversationId, const QString& savedPath)
{
    const QString key = scopeFor(file, conversationId).key();
    const AssistantDocDownloadSnapshot snapshot = m_state->snapshots.value(key, docIdleSnapshot());
    // When the user's path is the known one, deleting it would destroy the very file being
    // adopted. Otherwise the old copy goes, provided it lies under the root, and a later discard()
    // leaves the adopted file alone if it lies elsewhere.
    if (snapshot.savedPath && *snapshot.savedPath != savedPath)
        m_state->removeIfPrivate(*snapshot.savedPath);
    if (!m_state->disposed)
        m_state->put(key, AssistantDocDownloadSnapshot{.phase = AssistantDocDownloadPhase::ready,
                                                       .receivedBytes = file.size,
                                                       .totalBytes = file.size,
                                                       .savedPath = savedPath});
}

QCoro::Task<> AssistantDocDownloadController::bindingChanged()
{
    const std::shared_ptr<State> state = m_state;
    for (const std::shared_ptr<Operation>& operation : std::as_const(state->operations))
        operation->cancel();
    // Walking the snapshots reaches the running downloads too, because each one stores a snapshot
    // before it first waits.
    for (auto it = state->snapshots.constBegin(); it != state->snapshots.constEnd(); ++it)
        ++state->generations[it.key()];
    state->snapshots.clear();
    state->purgeRoot();
    // A single signal, sent after clearing and purging, so listeners find every document back at
    // the default snapshot.
    state->notify();
    co_return;
}

void AssistantDocDownloadController::dispose()
{
    if (m_state->disposed)
        return;
    // Set before cancelling, so that downloads resumed by the abort find themselves out of date
    // and `notify` stays silent. It is never reset: later calls to download() are answered with
    // unavailable.
    m_state->disposed = true;
    for (const std::shared_ptr<Operation>& operation : std::as_const(m_state->operations))
        operation->cancel();
    // The downloads hold their own reference to their operation and still see the cancel flag
    // after this.
    m_state->operations.clear();
    // Closed after the cancels, so requests that fail because of it end as cancelled and not as
    // offline.
    m_state->transport->close();
    m_state->purgeRoot();
}

} // namespace vandrel
