#include "ui/composer/qt_voice_recorder.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/private_temporary.h"
#include "ui/plugin/plugin_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <QCoroSignal>

#include <optional>
#include <utility>

namespace vandrel {

namespace {

const QString kVoiceRecorderTag = QStringLiteral("voice-message");

// What the first recording of the process found out, for every room after it.
std::optional<bool>& voiceMessagesRecord()
{
    static std::optional<bool> answer;
    return answer;
}

// Asks once per process, logging the answer.
bool voiceMessagesCanRecord()
{
    std::optional<bool>& answer = voiceMessagesRecord();
    if (!answer) {
        answer = qtAudioRecordingAvailable(RecordedAudio::voiceMessage);
        if (*answer)
            Log::i(kVoiceRecorderTag, QStringLiteral("voice messages record AAC in MP4"));
        else
            Log::w(
                kVoiceRecorderTag,
                QStringLiteral("voice messages unavailable: no AAC encoder or MP4 muxer for Qt Multimedia"));
    }
    return *answer;
}

} // namespace

QtAudioRecorder::QtAudioRecorder(RecordedAudio kind)
    : m_kind(kind)
{
    // Quitting ends the event loop before a cancel could finish: what is being written goes at
    // once.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { abandon(); });
}

QtAudioRecorder::~QtAudioRecorder() { abandon(); }

void QtAudioRecorder::abandon()
{
    // A recording still running ends with its recorder, and its working file with it; the
    // file it was to be handed over as is the controller's to delete.
    if (!stopped())
        m_recorder->stop();
    removeWorkingFile();
}

void QtAudioRecorder::removeWorkingFile()
{
    if (!m_workingPath.isEmpty())
        QFile::remove(std::exchange(m_workingPath, QString()));
}

QCoro::Task<bool> QtAudioRecorder::hasPermission()
{
    // The desktop asks nobody for the microphone: an input that cannot be opened fails the
    // start instead.
    co_return true;
}

bool QtAudioRecorder::stopped() const
{
    return !m_recorder || m_recorder->state() == PluginAudioRecorder::State::stopped;
}

QCoro::Task<> QtAudioRecorder::start(QString path)
{
    QPointer<QtAudioRecorder> self(this);
    if (m_kind == RecordedAudio::voiceMessage && !voiceMessagesCanRecord())
        throw StateError(QStringLiteral("no audio recording"));
    ensureRecorder();
    if (!m_recorder)
        throw StateError(QStringLiteral("no audio recording"));
    m_path = path;
    // GStreamer creates the file it writes with the default mode, under the name it is given
    // plus its container's suffix. That file is made here first, exclusively and readable by
    // its owner only, and given to it by its full name: it writes into it as it stands.
    removeWorkingFile();
    const QString working = path + u'.' + recordedAudioSuffix(m_kind);
    if (PrivateFile made = createPrivateFileExclusively(working);
        made.outcome != PrivateFileCreation::created)
        throw StateError(QStringLiteral("no private working file for the recording"));
    m_workingPath = working;
    m_failed = false;
    if (!m_recorder->record(working)) {
        removeWorkingFile();
        throw StateError(QStringLiteral("no audio input"));
    }
    while (self && m_recorder->state() != PluginAudioRecorder::State::recording && !m_failed)
        co_await qCoro(this, &QtAudioRecorder::settled);
    if (!self || m_failed)
        throw StateError(QStringLiteral("audio recording did not start"));
}

QCoro::Task<> QtAudioRecorder::stopRecorder()
{
    QPointer<QtAudioRecorder> self(this);
    m_recorder->stop();
    while (self && !stopped())
        co_await qCoro(this, &QtAudioRecorder::settled);
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop()
{
    QPointer<QtAudioRecorder> self(this);
    if (stopped()) {
        removeWorkingFile();
        co_return std::nullopt;
    }
    co_await stopRecorder();
    if (!self)
        co_return std::nullopt;
    const QString written = finishedFile();
    if (written.isEmpty() || QFileInfo(written).size() <= 0)
        co_return std::nullopt;
    co_return written;
}

QCoro::Task<> QtAudioRecorder::cancel()
{
    QPointer<QtAudioRecorder> self(this);
    if (!stopped()) {
        co_await stopRecorder();
        if (!self)
            co_return;
        const QString actual = m_recorder->actualLocation();
        if (!actual.isEmpty() && actual != m_path)
            QFile::remove(actual);
    }
    removeWorkingFile();
}

void QtAudioRecorder::ensureRecorder()
{
    if (m_recorder)
        return;
    MultimediaPlugin* plugin = multimediaPlugin();
    if (!plugin)
        return;
    m_recorder = plugin->makeRecorder(m_kind);
    const QPointer<QtAudioRecorder> self(this);
    m_recorder->setObserver([self](const QString& error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            // The description is the back-end's, not the user's: only that there was one.
            Log::w(kVoiceRecorderTag, QStringLiteral("recorder error"));
            self->m_failed = true;
        }
        Q_EMIT self->settled();
    });
}

// The recorder may add its container's suffix to the name it was given; the file is moved to
// that name, which the caller made for it.
QString QtAudioRecorder::finishedFile()
{
    const QString actual = m_recorder->actualLocation();
    if (actual.isEmpty() || actual == m_path) {
        removeWorkingFile();
        return actual;
    }
    QFile::remove(m_path);
    if (!QFile::rename(actual, m_path)) {
        QFile::remove(actual);
        removeWorkingFile();
        return {};
    }
    if (actual == m_workingPath)
        m_workingPath.clear();
    removeWorkingFile();
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return m_path;
}

bool qtAudioRecordingAvailable(RecordedAudio kind)
{
    MultimediaPlugin* plugin = multimediaPlugin();
    return plugin && plugin->canRecord(kind);
}

std::unique_ptr<VoiceMessageRecorder> makeQtAudioRecorder(RecordedAudio kind)
{
    if (!qtAudioRecordingAvailable(kind))
        return nullptr;
    return std::make_unique<QtAudioRecorder>(kind);
}

std::unique_ptr<VoiceMessageController> makeRoomVoiceMessageController(QObject* parent)
{
#if defined(VANDREL_HAVE_MULTIMEDIA)
    if (voiceMessagesRecord() == false)
        return nullptr;
    return std::make_unique<VoiceMessageController>(
        std::make_unique<QtAudioRecorder>(RecordedAudio::voiceMessage), std::function<QString()>(), nullptr,
        parent);
#else
    Q_UNUSED(parent);
    return nullptr;
#endif
}

} // namespace vandrel
