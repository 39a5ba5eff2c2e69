#pragma once

#include "base/platform/shared_flight.h"
#include "records/im/im_errors.h"
#include "records/im/im_read_cursor_file.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace vandrel {

class ImReadCursorStore;
class ImRoomStateApi;
class SerialChainGate;
class Timer;
struct ImRoomReadResult;

// Reports to the IM service how far the user has read in each room, for the messages that were
// really shown. A report is made durable first (a pending read in the identity's read cursor
// file), sent after a short debounce with "/room.read", and handed to the room list only once
// the server answered and the durable entry is gone; so a report survives a crash or a restart
// and is sent again by start(). One request per room at a time; rooms run side by side.
//
// A report the server cannot ever accept (the user left the room, the room is gone or
// disbanded, the capability or the session was withdrawn) is dropped, in memory and in the
// file: retrying it every few seconds for ever, and again at every start, would only load the
// service. Every other failure is retried every kRetryDelay until it goes through.
//
// One per messaging session, on the UI thread. After dispose() nothing is sent, written or handed
// on; requests already running finish and their answers are dropped.
class ImRoomReadCoordinator : public QObject {
    Q_OBJECT

public:
    using MentionRevisionQuery = std::function<qint64(const QString& roomId)>;
    using ReadResultSink = std::function<void(const ImRoomReadResult& result, qint64 mentionRevision)>;

    static constexpr std::chrono::milliseconds kDebounce{500};
    static constexpr std::chrono::milliseconds kRetryDelay{2000};

    // `client` posts the reads; `mentionRevision` is read before each request and handed to
    // `sink` with its answer; `onSessionInvalid` hears of a read refused for an invalid session;
    // `principal` is the signed-in principal the pending reads belong to.
    ImRoomReadCoordinator(std::shared_ptr<ImRoomStateApi> client, MentionRevisionQuery mentionRevision,
                          ReadResultSink sink, std::function<void()> onSessionInvalid, QString principal,
                          std::shared_ptr<ImReadCursorStore> store, QObject* parent = nullptr);
    ~ImRoomReadCoordinator() override;

    // Loads this principal's pending reads of earlier runs and sends them all; later calls answer
    // the first call's completion.
    QCoro::Task<> start();
    // Messages of the room up to `seq` were on screen.
    QCoro::Task<> enqueueVisible(QString roomId, qint64 seq);
    // Sends every pending room now (after start() has finished, when it was called).
    QCoro::Task<> drain();
    // Waits for the durable writes under way, skips the debounce and drains.
    QCoro::Task<> flush();
    void dispose();

    bool isDisposed() const { return m_disposed; }
    // The reads not confirmed yet, by room.
    const QHash<QString, ImPendingRead>& pending() const { return m_pending; }
    // A "/room.read" of the room is running.
    bool isSending(const QString& roomId) const { return m_inFlight.contains(roomId); }
    // Whether a refused read can never succeed later, so keeping it would only repeat it: every
    // kind but those of a service unavailable for a while (network, server, rate limits).
    static bool isFinalReadFailure(ImErrorKind kind);

private:
    QCoro::Task<> runStart();
    QCoro::Task<> persistVisible(QString roomId, qint64 seq);
    QCoro::Task<> persistVisibleBody(QString roomId, qint64 seq);
    QCoro::Task<> sendRoom(QString roomId);
    QCoro::Task<> sendAll();
    QCoro::Task<> dropFinalRead(ImPendingRead sent);
    void restartDebounce(const QString& roomId);
    void scheduleRetry();
    QString mintRequestId();
    void persistenceStepEnded();

    std::shared_ptr<ImRoomStateApi> m_client;
    MentionRevisionQuery m_mentionRevision;
    ReadResultSink m_sink;
    std::function<void()> m_onSessionInvalid;
    QString m_principal;
    std::shared_ptr<ImReadCursorStore> m_store;

    QHash<QString, ImPendingRead> m_pending;
    QHash<QString, Timer*> m_debounceTimers;
    QSet<QString> m_inFlight;
    int m_persistenceSteps = 0;
    // Opens when the last running persistence step ends; flush() waits on it.
    std::shared_ptr<SerialChainGate> m_persistenceIdle;
    Timer* m_retryTimer = nullptr;
    SharedFlight<void> m_startFlight;
    bool m_startCalled = false;
    bool m_disposed = false;
    qint64 m_requestCounter = 0;
};

} // namespace vandrel
