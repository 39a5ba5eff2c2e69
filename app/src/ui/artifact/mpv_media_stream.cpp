/*
 * Lets libmpv play remote media through stream callbacks, with the bytes fetched on a separate
 * transport thread. A source is stored under a fresh private address; when libmpv opens that
 * address, a worker is made on the transport thread and the two sides share one state under one
 * mutex. A callback writes its request into that state, kicks the worker and sleeps on the
 * condition until the worker's coroutine has written an answer. The protocol has to be registered
 * on a core, and the source added, before the address is loaded. Closing is only asked for by
 * libmpv's side: the worker deletes itself on its own thread.
 */
#include "ui/artifact/mpv_media_stream.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/media/remote_media_reader.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>

#include <mpv/stream_cb.h>

#include <atomic>
#include <cstring>

namespace vandrel {

namespace {

const QString kMediaStreamTag = QStringLiteral("im.media");
// Used both to register the protocol and to build the addresses; the two must match, or libmpv
// would not bring an address to mediaStreamOpen.
const QString kMediaStreamScheme = QStringLiteral("vandrel-media");
// What one read asks the transport for: libmpv asks again for the rest.
constexpr qint64 kMediaStreamReadPiece = 256 * 1024;

// Goes up only once an open has succeeded and down in the close callback, so a failed open never
// counts.
std::atomic<int> g_openMediaStreams{0};

// Guards the table of sources, which players change and libmpv's open callback reads from another
// thread.
QMutex& mediaSourcesMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, MediaStreamSource>& mediaSources()
{
    static QHash<QString, MediaStreamSource> sources;
    return sources;
}

// The thread the streams' transfers run on, with an object of its own to post work to. Made
// by the first player that registers a source (on the UI thread) and ended as the
// application object goes.
class MediaTransportThread {
public:
    // None once the application object has gone.
    static QObject* context()
    {
        const QMutexLocker lock(&mutex());
        // Entered once at most: afterwards either the context is set or `stopped` is, so the
        // thread is not made again during shutdown and the post routine is added a single time.
        if (!state().context && !state().stopped) {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("media-transport"));
            auto* context = new QObject;
            context->moveToThread(thread);
            QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
            thread->start();
            state() = State{.thread = thread, .context = context, .stopped = false};
            qAddPostRoutine(&MediaTransportThread::stop);
        }
        return state().context;
    }

private:
    struct State {
        QThread* thread = nullptr;
        QObject* context = nullptr;
        bool stopped = false;
    };

    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }

    static State& state()
    {
        static State current;
        return current;
    }

    static QObject*& leftOpen()
    {
        static QObject* context = nullptr;
        return context;
    }

    static void stop()
    {
        State ending;
        {
            // The state is swapped under the lock, so later callers of context() get none, and the
            // lock is free again before the blocking call below.
            const QMutexLocker lock(&mutex());
            ending = std::exchange(state(), State{.thread = nullptr, .context = nullptr, .stopped = true});
        }
        if (!ending.thread)
            return;
        // A stream libmpv still holds open (a player alive as the process ends) keeps its
        // transfer's coroutine waiting: it is left as it is, never resumed over a deleted reader.
        QMetaObject::invokeMethod(
            ending.context,
            [context = ending.context] {
                if (context->children().isEmpty())
                    delete context;
                else
                    leftOpen() = context;
            },
            Qt::BlockingQueuedConnection);
        // A QThread must not be destroyed while it runs, hence quit and wait before the delete.
        ending.thread->quit();
        ending.thread->wait();
        delete ending.thread;
    }
};

// What libmpv's thread and the transport thread share of one stream, under its mutex.
struct MediaStreamShared {
    QMutex mutex;
    QWaitCondition changed;
    // Bumped by every open; an answer of an older one is dropped.
    quint64 generation = 0;
    // The offset of an open the worker has not taken up yet; taking it empties the field, so one
    // request opens once.
    std::optional<qint64> openAt;
    // Set by a read that finds the buffer empty and cleared as the worker takes it: one request
    // brings one piece, with no reading ahead.
    bool wantData = false;
    // True from the asking of an open until the answer of that same generation; the open and seek
    // callbacks wait on it.
    bool busy = false;
    // True while run() is queued or under way, which keeps a second one from starting beside it.
    bool running = false;
    // Ends the worker, while `cancelled` only makes the callbacks give up; nothing resets either
    // of them.
    bool closing = false;
    bool cancelled = false;
    // Stays set until a seek opens the stream anew.
    bool failed = false;
    bool ended = false;
    QByteArray buffer;
    // Where libmpv stands: the position of the buffer's first byte.
    qint64 position = 0;
    std::optional<qint64> size;
    bool seekable = false;
};

// One stream's transfers, on the transport thread: one step at a time, so a reader is never
// opened again under a read that still runs.
class MediaStreamWorker : public QObject {
public:
    MediaStreamWorker(std::shared_ptr<MediaStreamShared> shared, const MediaStreamSource& source)
        : m_shared(std::move(shared))
        , m_reader(source.url,
                   RemoteMediaReader::Options{.allowed = source.allowed, .tls = source.tls, .get = {}})
    {
    }

    // From any thread, with the shared mutex held: runs the steps the state asks for, unless
    // they run already.
    void kickLocked()
    {
        if (m_shared->running)
            return;
        m_shared->running = true;
        // Queued, so the coroutine starts on the worker's thread and not on the libmpv thread that
        // kicks it, which still holds the mutex.
        QMetaObject::invokeMethod(
            this, [this] { guardedStart(run(), "media-stream"); }, Qt::QueuedConnection);
    }

    // From any thread: a transfer in progress fails at once, so the step after it can begin.
    void interrupt()
    {
        QMetaObject::invokeMethod(
            this, [this] { m_reader.interrupt(); }, Qt::QueuedConnection);
    }

private:
    QCoro::Task<> run();

    std::shared_ptr<MediaStreamShared> m_shared;
    RemoteMediaReader m_reader;
};

// Each round takes the most pressing request: closing first, then an open, then a read, and it
// returns when none is left. Failures of the reader are caught and become flags, since the waiting
// callback can only learn of them through the shared state.
QCoro::Task<> MediaStreamWorker::run()
{
    const QPointer<MediaStreamWorker> self(this);
    MediaStreamShared& shared = *m_shared;
    for (;;) {
        // Locked by hand because the mutex has to be released before each co_await; held across
        // one, it would block libmpv's callbacks, a cancel included, for the whole transfer.
        shared.mutex.lock();
        if (shared.closing) {
            shared.mutex.unlock();
            deleteLater();
            co_return;
        }
        const quint64 generation = shared.generation;
        if (shared.openAt) {
            const qint64 offset = *std::exchange(shared.openAt, std::nullopt);
            shared.mutex.unlock();
            bool opened = false;
            try {
                co_await m_reader.openAt(offset);
                opened = true;
            } catch (...) {
            }
            // `self` lives in the coroutine's frame, so it can still be asked after the worker was
            // deleted during the wait; no member may be touched then.
            if (!self)
                co_return;
            const QMutexLocker lock(&shared.mutex);
            if (generation == shared.generation) {
                shared.failed = !opened;
                shared.busy = false;
                shared.seekable = m_reader.seekable();
                shared.size = m_reader.size();
                shared.changed.wakeAll();
            }
            continue;
        }
        if (shared.wantData && !shared.failed && !shared.ended) {
            shared.wantData = false;
            shared.mutex.unlock();
            QByteArray piece;
            bool failed = false;
            try {
                QByteArray read = co_await m_reader.read(kMediaStreamReadPiece);
                piece = std::move(read);
            } catch (...) {
                failed = true;
            }
            if (!self)
                co_return;
            const QMutexLocker lock(&shared.mutex);
            // If a seek came during the transfer, these bytes belong to the old offset and would
            // corrupt the buffer at the new position.
            if (generation == shared.generation) {
                if (failed)
                    shared.failed = true;
                else if (piece.isEmpty())
                    shared.ended = true;
                else
                    shared.buffer.append(piece);
                shared.changed.wakeAll();
            }
            continue;
        }
        // Cleared under the same lock that found nothing to do, so a request made just after sees
        // false and kicks a new run; none is lost between the two.
        shared.running = false;
        shared.mutex.unlock();
        co_return;
    }
}

// The cookie libmpv holds for one open stream.
struct MediaStreamCookie {
    // Shared with the worker, which may outlive the cookie; the worker itself is a plain pointer
    // because the transport thread owns it.
    std::shared_ptr<MediaStreamShared> shared;
    MediaStreamWorker* worker = nullptr;
};

// The kick is needed because an idle worker would never see `closing`. The worker pointer stays
// valid throughout, since run() must take this mutex before it can delete the worker. The caller
// must not hold the mutex.
void closeMediaStreamWorker(MediaStreamShared& shared, MediaStreamWorker* worker)
{
    const QMutexLocker lock(&shared.mutex);
    shared.closing = true;
    shared.cancelled = true;
    shared.changed.wakeAll();
    worker->interrupt();
    worker->kickLocked();
}

int64_t mediaStreamRead(void* cookie, char* into, uint64_t bytes)
{
    auto* stream = static_cast<MediaStreamCookie*>(cookie);
    MediaStreamShared& shared = *stream->shared;
    const QMutexLocker lock(&shared.mutex);
    for (;;) {
        if (shared.cancelled)
            return -1;
        // Looked at before `failed` and `ended`, so bytes that arrived ahead of an error or the
        // end are still delivered.
        if (!shared.buffer.isEmpty()) {
            // The request is capped before it becomes signed, so a huge count cannot turn
            // negative. With 100,000 bytes buffered and 65,536 asked for, 65,536 are copied,
            // 34,464 stay and the position moves on by 65,536.
            const qint64 taken = qMin<qint64>(qint64(qMin<uint64_t>(bytes, uint64_t(kMediaStreamReadPiece))),
                                              shared.buffer.size());
            std::memcpy(into, shared.buffer.constData(), size_t(taken));
            shared.buffer.remove(0, taken);
            shared.position += taken;
            return taken;
        }
        if (shared.failed)
            return -1;
        if (shared.ended)
            return 0;
        if (bytes == 0)
            return 0;
        shared.wantData = true;
        stream->worker->kickLocked();
        shared.changed.wait(&shared.mutex);
    }
}

// Tries the cheap ways first: staying put, then skipping within the buffer, then a new open at the
// offset, which blocks until it is answered or cancelled. After a failure even the current
// position is opened again, so a seek can revive the stream.
int64_t mediaStreamSeek(void* cookie, int64_t offset)
{
    auto* stream = static_cast<MediaStreamCookie*>(cookie);
    MediaStreamShared& shared = *stream->shared;
    const QMutexLocker lock(&shared.mutex);
    if (shared.cancelled || offset < 0)
        return MPV_ERROR_GENERIC;
    if (offset == shared.position && !shared.failed)
        return offset;
    // Within what has come already: no new request.
    if (offset > shared.position && offset - shared.position <= shared.buffer.size() && !shared.failed) {
        shared.buffer.remove(0, offset - shared.position);
        shared.position = offset;
        return offset;
    }
    if (!shared.seekable)
        return MPV_ERROR_UNSUPPORTED;
    if (shared.size && offset > *shared.size)
        return MPV_ERROR_GENERIC;
    ++shared.generation;
    shared.buffer.clear();
    shared.position = offset;
    shared.failed = false;
    // A seek to exactly the size needs no request: for 5,000 bytes, offset 5,000 succeeds and the
    // next read returns 0, while 5,001 was refused above.
    shared.ended = shared.size && offset == *shared.size;
    if (shared.ended)
        return offset;
    shared.wantData = false;
    shared.openAt = offset;
    shared.busy = true;
    stream->worker->interrupt();
    stream->worker->kickLocked();
    const quint64 generation = shared.generation;
    // The condition can wake for other reasons, so the state is checked again each time; a cancel
    // ends the wait without an answer.
    while (!shared.cancelled && shared.generation == generation && shared.busy)
        shared.changed.wait(&shared.mutex);
    if (shared.cancelled || shared.failed)
        return MPV_ERROR_GENERIC;
    return offset;
}

int64_t mediaStreamSize(void* cookie)
{
    auto* stream = static_cast<MediaStreamCookie*>(cookie);
    const QMutexLocker lock(&stream->shared->mutex);
    return stream->shared->size ? int64_t(*stream->shared->size) : int64_t(MPV_ERROR_UNSUPPORTED);
}

// Wakes a read or seek that is blocked in its wait, which then returns an error; the worker stays
// until the close.
void mediaStreamCancel(void* cookie)
{
    auto* stream = static_cast<MediaStreamCookie*>(cookie);
    const QMutexLocker lock(&stream->shared->mutex);
    stream->shared->cancelled = true;
    stream->shared->changed.wakeAll();
    stream->worker->interrupt();
}

void mediaStreamClose(void* cookie)
{
    auto* stream = static_cast<MediaStreamCookie*>(cookie);
    closeMediaStreamWorker(*stream->shared, stream->worker);
    delete stream;
    --g_openMediaStreams;
}

int mediaStreamOpen(void*, char* uri, mpv_stream_cb_info* info)
{
    std::optional<MediaStreamSource> source;
    {
        // The source is copied out, so forgetting the address later does not touch this stream,
        // and the table is not locked during the waits below.
        const QMutexLocker lock(&mediaSourcesMutex());
        const auto found = mediaSources().constFind(QString::fromUtf8(uri));
        if (found != mediaSources().constEnd())
            source = *found;
    }
    if (!source)
        return MPV_ERROR_LOADING_FAILED;
    auto shared = std::make_shared<MediaStreamShared>();
    MediaStreamWorker* worker = nullptr;
    QObject* context = MediaTransportThread::context();
    if (!context)
        return MPV_ERROR_LOADING_FAILED;
    // Made on the transport thread, which owns it from then on.
    QMetaObject::invokeMethod(
        context,
        [&worker, &shared, &source, context] {
            worker = new MediaStreamWorker(shared, *source);
            worker->setParent(context);
        },
        Qt::BlockingQueuedConnection);
    if (!worker)
        return MPV_ERROR_LOADING_FAILED;
    {
        QMutexLocker lock(&shared->mutex);
        shared->generation = 1;
        shared->openAt = 0;
        shared->busy = true;
        worker->kickLocked();
        while (shared->busy && !shared->cancelled)
            shared->changed.wait(&shared->mutex);
        if (shared->failed || shared->cancelled) {
            // closeMediaStreamWorker takes this mutex itself and a QMutex is not recursive, so
            // keeping it here would deadlock.
            lock.unlock();
            closeMediaStreamWorker(*shared, worker);
            return MPV_ERROR_LOADING_FAILED;
        }
    }
    ++g_openMediaStreams;
    info->cookie = new MediaStreamCookie{shared, worker};
    info->read_fn = &mediaStreamRead;
    info->seek_fn = &mediaStreamSeek;
    info->size_fn = &mediaStreamSize;
    info->close_fn = &mediaStreamClose;
    info->cancel_fn = &mediaStreamCancel;
    return 0;
}

} // namespace

// Every call makes a new random address, so the same URL added twice has two independent entries.
QString addMediaStreamSource(MediaStreamSource source)
{
    // The thread is there before libmpv first asks for it from a thread of its own.
    MediaTransportThread::context();
    const QString address =
        kMediaStreamScheme + QStringLiteral("://") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QMutexLocker lock(&mediaSourcesMutex());
    mediaSources().insert(address, std::move(source));
    return address;
}

// Only later opens are affected; an address that is not in the table is ignored.
void forgetMediaStreamSource(const QString& address)
{
    const QMutexLocker lock(&mediaSourcesMutex());
    mediaSources().remove(address);
}

// False when the loaded libmpv lacks stream callbacks or refuses the scheme; the player's creation
// then fails.
bool registerMediaStreamProtocol(const ArtifactMpvLibrary* mpv, mpv_handle* handle)
{
    if (!mpv->streamCbAddRo)
        return false;
    return mpv->streamCbAddRo(handle, kMediaStreamScheme.toUtf8().constData(), nullptr, &mediaStreamOpen)
           >= 0;
}

int openMediaStreamCount() { return g_openMediaStreams.load(); }

} // namespace vandrel
