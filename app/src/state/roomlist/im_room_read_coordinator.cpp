#include "state/roomlist/im_room_read_coordinator.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/serial_chain.h"
#include "net/im/im_room_api.h"
#include "records/im/im_room_records.h"
#include "state/roomlist/im_read_cursor_store.h"

#include <QCoroSignal>
#include <QPointer>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

const QString kReadCoordinatorLogTag = QStringLiteral("im.read");

bool readCoordinatorGone(const QPointer<ImRoomReadCoordinator>& self) { return !self || self->isDisposed(); }

QCoro::Task<> readCoordinatorNothing() { co_return; }

} // namespace

ImRoomReadCoordinator::ImRoomReadCoordinator(std::shared_ptr<ImRoomStateApi> client,
                                             MentionRevisionQuery mentionRevision, ReadResultSink sink,
                                             std::function<void()> onSessionInvalid, QString principal,
                                             std::shared_ptr<ImReadCursorStore> store, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_mentionRevision(std::move(mentionRevision))
    , m_sink(std::move(sink))
    , m_onSessionInvalid(std::move(onSessionInvalid))
    , m_principal(std::move(principal))
    , m_store(std::move(store))
{
}

ImRoomReadCoordinator::~ImRoomReadCoordinator() { dispose(); }

bool ImRoomReadCoordinator::isFinalReadFailure(ImErrorKind kind)
{
    // Only a service that was unavailable for a while may take the same read later; every other
    // refusal would answer the same every 2 s for ever.
    return !isRetriableImErrorKind(kind);
}

QCoro::Task<> ImRoomReadCoordinator::start()
{
    if (m_startCalled && !m_startFlight.isRunning())
        return readCoordinatorNothing();
    m_startCalled = true;
    return m_startFlight.run([this] { return runStart(); });
}

QCoro::Task<> ImRoomReadCoordinator::runStart()
{
    if (m_disposed)
        co_return;
    const QPointer<ImRoomReadCoordinator> self(this);
    const std::shared_ptr<ImReadCursorStore> store = m_store;
    QHash<QString, ImPendingRead> stored = co_await store->loadPending(m_principal);
    if (readCoordinatorGone(self))
        co_return;
    m_pending = std::move(stored);
    co_await sendAll();
}

QCoro::Task<> ImRoomReadCoordinator::enqueueVisible(QString roomId, qint64 seq)
{
    if (m_disposed || m_principal.isEmpty() || roomId.isEmpty() || seq <= 0)
        return readCoordinatorNothing();
    if (m_persistenceSteps++ == 0)
        m_persistenceIdle = std::make_shared<SerialChainGate>();
    return persistVisible(std::move(roomId), seq);
}

void ImRoomReadCoordinator::persistenceStepEnded()
{
    if (--m_persistenceSteps == 0 && m_persistenceIdle) {
        std::shared_ptr<SerialChainGate> idle = std::exchange(m_persistenceIdle, nullptr);
        idle->open();
    }
}

QCoro::Task<> ImRoomReadCoordinator::persistVisible(QString roomId, qint64 seq)
{
    const QPointer<ImRoomReadCoordinator> self(this);
    try {
        co_await persistVisibleBody(std::move(roomId), seq);
    } catch (...) {
        Log::w(kReadCoordinatorLogTag,
               QStringLiteral("persist read failed type=") + errorTypeName(std::current_exception()));
    }
    if (self)
        persistenceStepEnded();
}

QCoro::Task<> ImRoomReadCoordinator::persistVisibleBody(QString roomId, qint64 seq)
{
    const QPointer<ImRoomReadCoordinator> self(this);
    co_await start();
    if (readCoordinatorGone(self))
        co_return;
    if (const auto held = m_pending.constFind(roomId); held != m_pending.cend() && held->pendingSeq >= seq)
        co_return;
    const ImPendingRead read{m_principal, roomId, seq, mintRequestId()};
    const std::shared_ptr<ImReadCursorStore> store = m_store;
    const std::optional<ImPendingRead> held = co_await store->upsertPendingHighest(read);
    if (readCoordinatorGone(self) || !held || held->principal != m_principal)
        co_return;
    m_pending.insert(roomId, *held);
    restartDebounce(roomId);
}

QString ImRoomReadCoordinator::mintRequestId()
{
    const qint64 micros = Clock::instance().nowMs() * 1000;
    return QStringLiteral("mobile-read-") + QString::number(micros) + QLatin1Char('-')
           + QString::number(m_requestCounter++);
}

void ImRoomReadCoordinator::restartDebounce(const QString& roomId)
{
    Timer* timer = m_debounceTimers.value(roomId);
    if (!timer) {
        timer = Clock::instance().createTimer().release();
        timer->setParent(this);
        timer->setSingleShot(true);
        m_debounceTimers.insert(roomId, timer);
        connect(timer, &Timer::timeout, this,
                guarded(
                    [this, roomId, timer] {
                        if (m_debounceTimers.value(roomId) == timer)
                            m_debounceTimers.remove(roomId);
                        timer->deleteLater();
                        guardedStart(sendRoom(roomId), "im.read.debounce");
                    },
                    "im.read.debounce"));
    }
    timer->start(kDebounce);
}

QCoro::Task<> ImRoomReadCoordinator::drain()
{
    if (m_disposed)
        co_return;
    const QPointer<ImRoomReadCoordinator> self(this);
    if (m_startCalled) {
        co_await start();
        if (readCoordinatorGone(self))
            co_return;
    }
    co_await sendAll();
}

QCoro::Task<> ImRoomReadCoordinator::sendAll()
{
    // Every room goes at once; the tasks run up to their requests before the first is awaited.
    std::vector<QCoro::Task<>> sends;
    const QList<QString> rooms = m_pending.keys();
    sends.reserve(rooms.size());
    for (const QString& roomId : rooms)
        sends.push_back(sendRoom(roomId));
    for (QCoro::Task<>& send : sends)
        co_await std::move(send);
}

QCoro::Task<> ImRoomReadCoordinator::flush()
{
    if (m_disposed)
        co_return;
    const QPointer<ImRoomReadCoordinator> self(this);
    // A step may start while another is awaited, so look again after each wait.
    while (m_persistenceSteps > 0) {
        const std::shared_ptr<SerialChainGate> idle = m_persistenceIdle;
        if (!idle || idle->isOpen())
            break;
        co_await qCoro(idle.get(), &SerialChainGate::opened);
        if (readCoordinatorGone(self))
            co_return;
    }
    for (Timer* timer : std::as_const(m_debounceTimers)) {
        timer->stop();
        timer->deleteLater();
    }
    m_debounceTimers.clear();
    co_await drain();
}

QCoro::Task<> ImRoomReadCoordinator::sendRoom(QString roomId)
{
    if (m_disposed || m_inFlight.contains(roomId))
        co_return;
    m_inFlight.insert(roomId);
    const auto held = m_pending.constFind(roomId);
    if (held == m_pending.cend() || held->principal != m_principal) {
        m_inFlight.remove(roomId);
        co_return;
    }
    const ImPendingRead sent = *held;
    const qint64 revision = m_mentionRevision ? m_mentionRevision(roomId) : 0;
    const QPointer<ImRoomReadCoordinator> self(this);
    const std::shared_ptr<ImRoomStateApi> client = m_client;
    const std::shared_ptr<ImReadCursorStore> store = m_store;

    std::optional<ImRoomReadResult> result;
    std::optional<ImErrorKind> failedKind;
    bool failed = false;
    try {
        result = co_await client->roomRead(roomId, sent.pendingSeq);
    } catch (const ImApiException& error) {
        failed = true;
        failedKind = error.kind();
    } catch (...) {
        failed = true;
        Log::w(kReadCoordinatorLogTag,
               QStringLiteral("room.read failed type=") + errorTypeName(std::current_exception()));
    }
    if (!self)
        co_return;

    if (failed) {
        if (failedKind) {
            Log::w(kReadCoordinatorLogTag,
                   QStringLiteral("room.read failed kind=") + imErrorKindText(*failedKind));
            if (*failedKind == ImErrorKind::sessionInvalid && !m_disposed && m_onSessionInvalid)
                guardedCall(m_onSessionInvalid, "im.read.sessionInvalid");
            if (!m_disposed && isFinalReadFailure(*failedKind)) {
                co_await dropFinalRead(sent);
                if (!self)
                    co_return;
            }
        }
    } else if (!m_disposed) {
        const bool removed = co_await store->removePendingIfMatches(sent);
        if (!self)
            co_return;
        if (!m_disposed) {
            const auto current = m_pending.constFind(roomId);
            if (removed && current != m_pending.cend() && current->sameTuple(sent)) {
                m_pending.erase(current);
                if (m_sink)
                    guardedCall([this, &result, revision] { m_sink(*result, revision); }, "im.read.sink");
            } else {
                // A newer read came in meanwhile, or the write failed: the file says what is left.
                const QHash<QString, ImPendingRead> stored = co_await store->loadPending(m_principal);
                if (!self)
                    co_return;
                if (!m_disposed) {
                    if (const auto kept = stored.constFind(roomId); kept != stored.cend())
                        m_pending.insert(roomId, *kept);
                    else
                        m_pending.remove(roomId);
                }
            }
        }
    }
    m_inFlight.remove(roomId);
    if (!m_disposed && m_pending.contains(roomId))
        scheduleRetry();
}

QCoro::Task<> ImRoomReadCoordinator::dropFinalRead(ImPendingRead sent)
{
    const QPointer<ImRoomReadCoordinator> self(this);
    const std::shared_ptr<ImReadCursorStore> store = m_store;
    // Memory lets go of it even when the file cannot be written: the next start tries the
    // removal again through the same refusal.
    co_await store->removePendingIfMatches(sent);
    if (readCoordinatorGone(self))
        co_return;
    const auto current = m_pending.constFind(sent.roomId);
    if (current != m_pending.cend() && current->sameTuple(sent))
        m_pending.erase(current);
}

void ImRoomReadCoordinator::scheduleRetry()
{
    if (m_disposed || m_pending.isEmpty() || (m_retryTimer && m_retryTimer->isActive()))
        return;
    if (!m_retryTimer) {
        m_retryTimer = Clock::instance().createTimer().release();
        m_retryTimer->setParent(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &Timer::timeout, this,
                guarded([this] { guardedStart(drain(), "im.read.retry"); }, "im.read.retry"));
    }
    m_retryTimer->start(kRetryDelay);
}

void ImRoomReadCoordinator::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_retryTimer)
        m_retryTimer->stop();
    for (Timer* timer : std::as_const(m_debounceTimers))
        timer->stop();
}

} // namespace vandrel
