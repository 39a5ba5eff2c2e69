/*
 * Runs one speech-to-text recording through coroutines: start() asks for the microphone, reserves
 * a file and starts the recorder, stopAndTranscribe() ends it and passes the file to the
 * transcriber, and cancel() drops it. The phase goes from idle to recording to transcribing, and
 * reset() brings it back to idle while clearing the timer, the path and the slot. The slot names
 * the controller at work in this process, so that another one refuses to start. The controller may
 * be destroyed during a co_await, so code that goes on afterwards checks a QPointer before it
 * touches a member.
 */
#include "state/composer/voice_input_controller.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/private_temporary.h"
#include "state/composer/recording_files.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace vandrel {

namespace {

const QString kVoiceInputTag = QStringLiteral("voice");

// Set once recording has begun and cleared by reset(); as a QPointer it reads null when its
// controller is destroyed.
QPointer<VoiceInputController> g_voiceInputSlot;

QString reserveVoiceInputFile(const QString& folder, const QDateTime& when)
{
    return reservePrivateRecordingFile(folder, when, voiceInputFileName);
}

void deleteVoiceInputFile(const QString& path) { deletePrivateRecordingFile(path, kVoiceInputTag); }

} // namespace

QString voiceInputFileName(const QDateTime& now)
{
    // Milliseconds times 1000, so the number ends in three zeros: 1500 ms gives
    // "voice-1500000.wav".
    return QStringLiteral("voice-") + QString::number(now.toMSecsSinceEpoch() * 1000)
           + QStringLiteral(".wav");
}

VoiceInputController::VoiceInputController(std::unique_ptr<VoiceRecorder> recorder,
                                           VoiceTranscriber transcriber,
                                           std::function<QString()> temporaryDirectory, Clock* clock,
                                           QObject* parent)
    : QObject(parent)
    , m_recorder(std::move(recorder))
    , m_transcriber(std::move(transcriber))
    , m_temporaryDirectory(temporaryDirectory ? std::move(temporaryDirectory)
                                              : [] { return AppPaths::temporary(); })
    , m_clock(clock ? clock : &Clock::instance())
{
}

VoiceInputController::~VoiceInputController()
{
    // Empty while idle, and then nothing is deleted; otherwise the file of an unfinished recording
    // goes with the controller.
    deleteVoiceInputFile(m_path);
    if (g_voiceInputSlot == this)
        g_voiceInputSlot = nullptr;
}

VoiceInputController* VoiceInputController::active() { return g_voiceInputSlot.data(); }

QCoro::Task<bool> VoiceInputController::start()
{
    if (m_phase != VoicePhase::idle
        || (g_voiceInputSlot && g_voiceInputSlot != this && g_voiceInputSlot->phase() != VoicePhase::idle))
        co_return false;
    QPointer<VoiceInputController> self(this);
    QString path;
    bool failed = false;
    try {
        const bool permitted = co_await m_recorder->hasPermission();
        if (!self)
            co_return false;
        if (!permitted) {
            Q_EMIT notice(VoiceMessageController::kPermissionNotice);
            co_return false;
        }
        // Another controller may have begun while the question was open.
        if (m_phase != VoicePhase::idle
            || (g_voiceInputSlot && g_voiceInputSlot != this
                && g_voiceInputSlot->phase() != VoicePhase::idle))
            co_return false;
        path = reserveVoiceInputFile(m_temporaryDirectory(), m_clock->now());
        // Thrown into the handler below, so a missing file ends like a recorder that fails to
        // start.
        if (path.isEmpty())
            throw StateError(QStringLiteral("no private file for the recording"));
        // Stored before the wait, so the destructor can delete the file if the controller goes
        // while the recorder starts.
        m_path = path;
        co_await m_recorder->start(path);
        if (!self)
            co_return false;
    } catch (...) {
        const QString type = exceptionTypeName(std::current_exception());
        if (!self)
            co_return false;
        Log::w(kVoiceInputTag, QStringLiteral("recorder error: ") + type);
        failed = true;
    }
    if (failed) {
        deleteVoiceInputFile(path);
        m_path.clear();
        Q_EMIT notice(VoiceMessageController::kStartFailedNotice);
        co_return false;
    }
    g_voiceInputSlot = this;
    m_startedAt = m_clock->now();
    m_autoStop = m_clock->createTimer();
    connect(m_autoStop.get(), &Timer::timeout, this,
            guarded([this] { guardedStart(autoStop(), "voice.auto-stop"); }, "voice.auto-stop"));
    m_autoStop->start(kMaximumDuration);
    setPhase(VoicePhase::recording);
    Log::i(kVoiceInputTag, QStringLiteral("recording start"));
    co_return true;
}

QCoro::Task<std::optional<QString>> VoiceInputController::stopAndTranscribe()
{
    // The phase stays recording while the recorder stops; m_stopping keeps a second stop, by the
    // user or the timer, out of that wait.
    if (m_phase != VoicePhase::recording || m_stopping)
        co_return std::nullopt;
    QPointer<VoiceInputController> self(this);
    m_stopping = true;
    if (m_autoStop)
        m_autoStop->stop();
    // Taken before the recorder is stopped, so the time it needs to finish is not counted. 599 ms
    // is discarded, 600 ms goes on.
    const qint64 elapsedMs = m_startedAt ? m_startedAt->msecsTo(m_clock->now()) : 0;
    if (elapsedMs < kMinimumDuration.count()) {
        Log::i(kVoiceInputTag, QStringLiteral("guard reject: too short"));
        co_await discard();
        if (self)
            Q_EMIT notice(VoiceMessageController::kTooShortNotice);
        co_return std::nullopt;
    }
    std::optional<QString> finished;
    try {
        finished = co_await m_recorder->stop();
    } catch (...) {
        const QString type = exceptionTypeName(std::current_exception());
        if (self)
            Log::w(kVoiceInputTag, QStringLiteral("recorder error: ") + type);
        finished.reset();
    }
    if (!self) {
        // The destructor has dealt with m_path, but the path the recorder gives back may be
        // another one.
        if (finished)
            deleteVoiceInputFile(*finished);
        co_return std::nullopt;
    }
    if (!finished || finished->isEmpty()) {
        deleteVoiceInputFile(m_path);
        reset();
        Q_EMIT notice(VoiceMessageController::kFailedNotice);
        co_return std::nullopt;
    }
    Log::i(kVoiceInputTag, QStringLiteral("stop → transcribe"));
    // From here cancel() does nothing, because it acts on the recording phase alone.
    setPhase(VoicePhase::transcribing);
    const QString file = *finished;
    std::optional<QString> text;
    QString failureNotice;
    try {
        const VoiceTranscription result = co_await m_transcriber(file, std::chrono::milliseconds(elapsedMs));
        if (result.success)
            text = result.text;
        else if (result.noSpeech)
            failureNotice = QStringLiteral("没听清，再说一遍");
        else
            failureNotice = result.errorMessage.value_or(QStringLiteral("转写失败，请重试"));
    } catch (...) {
        const QString type = exceptionTypeName(std::current_exception());
        if (self)
            Log::w(kVoiceInputTag, QStringLiteral("recorder error: ") + type);
        failureNotice = QStringLiteral("转写失败，请重试");
    }
    // Comes before the check of self, so the speech file goes even when the controller was
    // destroyed during the transcription.
    deleteVoiceInputFile(file);
    if (!self)
        co_return std::nullopt;
    // When the recorder finished into a different file, the reserved one is still there and goes
    // too.
    if (file != m_path)
        deleteVoiceInputFile(m_path);
    // Before the notice, so that whoever receives it finds the controller idle and able to start
    // again.
    reset();
    if (!failureNotice.isEmpty())
        Q_EMIT notice(failureNotice);
    co_return text;
}

QCoro::Task<> VoiceInputController::cancel()
{
    // A stop already under way is left to finish, since it does its own clean-up.
    if (m_phase != VoicePhase::recording || m_stopping)
        co_return;
    Log::i(kVoiceInputTag, QStringLiteral("cancel"));
    if (m_autoStop)
        m_autoStop->stop();
    co_await discard();
}

void VoiceInputController::setPhase(VoicePhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

QCoro::Task<> VoiceInputController::discard()
{
    QPointer<VoiceInputController> self(this);
    // A copy, because m_path is gone if the controller is destroyed while the recorder cancels.
    const QString path = m_path;
    try {
        co_await m_recorder->cancel();
    } catch (...) {
    }
    deleteVoiceInputFile(path);
    if (self)
        reset();
}

void VoiceInputController::reset()
{
    m_stopping = false;
    if (m_autoStop) {
        m_autoStop->stop();
        // The timer may be inside its own timeout signal when autoStop() leads here; deleting it
        // at once would destroy the sender, so the event loop does it later.
        m_autoStop.release()->deleteLater();
    }
    m_startedAt.reset();
    m_path.clear();
    if (g_voiceInputSlot == this)
        g_voiceInputSlot = nullptr;
    // Last, because phaseChanged is emitted at once and its receivers should see the slot free and
    // the fields cleared.
    setPhase(VoicePhase::idle);
}

QCoro::Task<> VoiceInputController::autoStop()
{
    Log::i(kVoiceInputTag, QStringLiteral("guard reject: too long (60s auto-stop)"));
    QPointer<VoiceInputController> self(this);
    // No caller waits for this result, so the text leaves by signal; a failure has already given
    // its notice, and empty text is dropped.
    const std::optional<QString> text = co_await stopAndTranscribe();
    if (self && text && !text->isEmpty())
        Q_EMIT textReady(*text);
}

} // namespace vandrel
