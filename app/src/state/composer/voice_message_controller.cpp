/*
 * Records one voice message at a time in the process: start() takes the slot, asks for the
 * microphone, reserves a file and starts the recorder, and stop() hands out the file with its
 * length. The phase knows just idle and recording, so m_starting and m_stopping mark the waits in
 * between. A cancel() during a start leaves a request that start() honours after its current wait;
 * during a recording it goes through discard(). endStart() closes a start that did not succeed and
 * reset() closes a recording, both freeing the slot. After dispose() the signals stay silent, but
 * the clean-up still runs.
 */
#include "state/composer/voice_message_controller.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/private_temporary.h"
#include "state/composer/recording_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <utility>

namespace vandrel {

namespace {

const QString kVoiceMessageTag = QStringLiteral("voice-message");

// The controller whose recording runs in this process.
QPointer<VoiceMessageController> g_voiceMessageSlot;

QString reserveVoiceMessageFile(const QString& folder, const QDateTime& when)
{
    return reservePrivateRecordingFile(folder, when, voiceMessageFileName);
}

void deleteRecordingFile(const QString& path) { deletePrivateRecordingFile(path, kVoiceMessageTag); }

} // namespace

QString voiceMessageFileName(const QDateTime& now)
{
    // The same number as a speech file of that millisecond, kept apart by the suffix: 2 ms gives
    // "voice-2000.m4a".
    return QStringLiteral("voice-") + QString::number(now.toMSecsSinceEpoch() * 1000)
           + QStringLiteral(".m4a");
}

VoiceMessageController::VoiceMessageController(std::unique_ptr<VoiceMessageRecorder> recorder,
                                               std::function<QString()> temporaryDirectory, Clock* clock,
                                               QObject* parent)
    : QObject(parent)
    , m_recorder(std::move(recorder))
    , m_temporaryDirectory(temporaryDirectory ? std::move(temporaryDirectory)
                                              : [] { return AppPaths::temporary(); })
    , m_clock(clock ? clock : &Clock::instance())
{
    // Quitting ends the event loop before a cancel could finish: a recording's file goes now.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // The exchange empties m_path, so the destructor does not try the same file again.
            if (m_phase == VoiceMessagePhase::recording || m_starting)
                deleteRecordingFile(std::exchange(m_path, QString()));
        });
    }
}

VoiceMessageController::~VoiceMessageController()
{
    // The recorder goes with this object and ends its recording as it goes; the file it was
    // writing is nobody's.
    m_disposed = true;
    // A recording handed out by stop() is not touched here, since reset() emptied m_path first.
    deleteRecordingFile(m_path);
    releaseSlot();
}

VoiceMessageController* VoiceMessageController::active() { return g_voiceMessageSlot.data(); }

QCoro::Task<bool> VoiceMessageController::start()
{
    if (m_disposed || m_phase != VoiceMessagePhase::idle || m_starting
        || (g_voiceMessageSlot && g_voiceMessageSlot != this))
        co_return false;
    QPointer<VoiceMessageController> self(this);
    m_starting = true;
    m_cancelRequested = false;
    // Taken before the first wait, so another controller is refused even while the permission
    // question is open.
    g_voiceMessageSlot = this;
    notifyPhase();
    QString path;
    try {
        const bool permitted = co_await m_recorder->hasPermission();
        if (!self)
            co_return false;
        if (!permitted) {
            showNotice(kPermissionNotice);
            endStart();
            co_return false;
        }
        // A cancel during the permission question: no file exists and the recorder has not
        // started, so ending the start is enough.
        if (m_cancelRequested || m_disposed) {
            endStart();
            co_return false;
        }
        path = reserveVoiceMessageFile(m_temporaryDirectory(), m_clock->now());
        if (path.isEmpty())
            throw StateError(QStringLiteral("no private file for the recording"));
        // Known to the destructor and the quit handler from here on, so either can delete the file
        // while the recorder starts.
        m_path = path;
        co_await m_recorder->start(path);
        if (!self)
            co_return false;
        if (m_cancelRequested || m_disposed) {
            // The cancel came while the recorder was starting, so by now it runs and has to be
            // ended before its file is deleted.
            co_await cancelRecorder();
            if (!self)
                co_return false;
            deleteRecordingFile(path);
            m_path.clear();
            endStart();
            co_return false;
        }
        // The length counts from here, leaving out the permission question and the recorder's own
        // start.
        m_startedAt = m_clock->now();
        m_autoStop = m_clock->createTimer();
        connect(m_autoStop.get(), &Timer::timeout, this,
                guarded([this] { guardedStart(autoStop(), "voice-message.auto-stop"); },
                        "voice-message.auto-stop"));
        m_autoStop->start(kMaximumDuration);
        Log::i(kVoiceMessageTag, QStringLiteral("recording start"));
        // Both flags change before setPhase() emits, so receivers see starting turn false and
        // recording turn true in one signal.
        m_starting = false;
        m_cancelRequested = false;
        setPhase(VoiceMessagePhase::recording);
        co_return true;
    } catch (...) {
        const QString type = exceptionTypeName(std::current_exception());
        if (!self)
            co_return false;
        Log::w(kVoiceMessageTag, QStringLiteral("recorder start error (") + type + u')');
    }
    // Stands after the handler because C++ allows no co_await inside a catch block. The recorder
    // may have started in part, so it is cancelled before the file goes.
    co_await cancelRecorder();
    if (!self)
        co_return false;
    deleteRecordingFile(path);
    m_path.clear();
    showNotice(kStartFailedNotice);
    endStart();
    co_return false;
}

QCoro::Task<std::optional<VoiceMessageRecording>> VoiceMessageController::stop()
{
    // m_stopping refuses a second stop while the first one waits for the recorder, when the phase
    // still says recording.
    if (m_disposed || m_phase != VoiceMessagePhase::recording || m_stopping)
        co_return std::nullopt;
    QPointer<VoiceMessageController> self(this);
    m_stopping = true;
    if (m_autoStop)
        m_autoStop->stop();
    const qint64 elapsedMs = m_startedAt ? m_startedAt->msecsTo(m_clock->now()) : 0;
    if (elapsedMs < kMinimumDuration.count()) {
        Log::i(kVoiceMessageTag, QStringLiteral("guard reject: too short"));
        co_await discard();
        if (self)
            showNotice(kTooShortNotice);
        co_return std::nullopt;
    }
    std::optional<QString> finished;
    try {
        finished = co_await m_recorder->stop();
    } catch (...) {
        const QString type = exceptionTypeName(std::current_exception());
        if (!self)
            co_return std::nullopt;
        Log::w(kVoiceMessageTag, QStringLiteral("recorder stop error (") + type + u')');
        finished.reset();
    }
    if (!self) {
        // The room screen went while the recorder finished: nobody takes the file.
        if (finished && !finished->isEmpty())
            QFile::remove(*finished);
        co_return std::nullopt;
    }
    if (!finished || finished->isEmpty()) {
        // The recorder left nothing usable; discard() removes the reserved file and returns to
        // idle before the notice is shown.
        co_await discard();
        if (self)
            showNotice(kFailedNotice);
        co_return std::nullopt;
    }
    // dispose() does not cancel a stop in progress, so a file that finishes after it is deleted
    // here.
    if (m_disposed) {
        deleteRecordingFile(*finished);
        reset();
        co_return std::nullopt;
    }
    // The timer may fire late: 60012 ms elapsed is reported as 60000.
    const qint64 durationMs = std::min<qint64>(elapsedMs, kMaximumDuration.count());
    // Clears m_path without deleting the file, which passes ownership to the caller.
    reset();
    Log::i(kVoiceMessageTag, QStringLiteral("recording ready: %1ms").arg(durationMs));
    co_return VoiceMessageRecording{.path = *finished, .durationMs = durationMs};
}

QCoro::Task<> VoiceMessageController::cancel()
{
    if (m_starting) {
        // The recorder may be in the middle of a call, so the start itself does the clean-up when
        // that call returns.
        m_cancelRequested = true;
        co_return;
    }
    if (m_phase == VoiceMessagePhase::recording && !m_stopping) {
        Log::i(kVoiceMessageTag, QStringLiteral("recording cancel"));
        if (m_autoStop)
            m_autoStop->stop();
        co_await discard();
    }
}

void VoiceMessageController::onAppLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::inactive || state == AppLifecycleState::paused)
        guardedStart(cancel(), "voice-message.lifecycle");
}

void VoiceMessageController::dispose()
{
    if (m_disposed)
        return;
    // With a stop in progress nothing is cancelled; stop() finds m_disposed set once the recorder
    // is done.
    if ((m_starting || m_phase == VoiceMessagePhase::recording) && !m_stopping)
        guardedStart(cancel(), "voice-message.dispose");
    m_disposed = true;
}

void VoiceMessageController::setPhase(VoiceMessagePhase phase)
{
    m_phase = phase;
    notifyPhase();
}

// One signal serves both the recording and the starting property, so it is also sent when
// m_starting alone changes.
void VoiceMessageController::notifyPhase()
{
    if (!m_disposed)
        Q_EMIT phaseChanged();
}

// For a start that did not reach recording: the phase is still idle, and a caller that reserved a
// file has already deleted it and cleared m_path.
void VoiceMessageController::endStart()
{
    m_starting = false;
    m_cancelRequested = false;
    releaseSlot();
    notifyPhase();
}

void VoiceMessageController::releaseSlot()
{
    // Another controller's claim is left in place.
    if (g_voiceMessageSlot == this)
        g_voiceMessageSlot = nullptr;
}

// Logs an error instead of passing it on, so callers can go on to delete the file and reset.
QCoro::Task<> VoiceMessageController::cancelRecorder()
{
    QPointer<VoiceMessageController> self(this);
    try {
        co_await m_recorder->cancel();
    } catch (...) {
        const QString type = exceptionTypeName(std::current_exception());
        if (self)
            Log::w(kVoiceMessageTag, QStringLiteral("recorder cancel error (") + type + u')');
    }
}

QCoro::Task<> VoiceMessageController::discard()
{
    QPointer<VoiceMessageController> self(this);
    // Copied because the controller, and m_path with it, may be gone after the wait; the file is
    // deleted either way.
    const QString path = m_path;
    co_await cancelRecorder();
    deleteRecordingFile(path);
    if (self)
        reset();
}

void VoiceMessageController::reset()
{
    m_stopping = false;
    // The timer may be the one whose timeout brought us here.
    if (m_autoStop) {
        m_autoStop->stop();
        m_autoStop.release()->deleteLater();
    }
    m_startedAt.reset();
    m_path.clear();
    releaseSlot();
    // Comes last, so a receiver of phaseChanged can call start() at once and find the slot free.
    setPhase(VoiceMessagePhase::idle);
}

QCoro::Task<> VoiceMessageController::autoStop()
{
    Log::i(kVoiceMessageTag, QStringLiteral("guard: max duration auto-stop"));
    QPointer<VoiceMessageController> self(this);
    // Nobody awaits a stop made by the timer, so the recording goes out by signal, and its
    // receiver takes over the file.
    const std::optional<VoiceMessageRecording> recording = co_await stop();
    if (self && recording && !m_disposed)
        Q_EMIT recordingReady(*recording);
}

void VoiceMessageController::showNotice(const QString& text)
{
    if (!m_disposed)
        Q_EMIT notice(text);
}

} // namespace vandrel
