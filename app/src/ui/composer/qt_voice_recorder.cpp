#include "ui/composer/qt_voice_recorder.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/private_temporary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <utility>

#ifdef VANDREL_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QMimeType>
#include <QUrl>

#include <QCoroSignal>
#endif

namespace vandrel {

#ifdef VANDREL_HAVE_MULTIMEDIA

namespace {

QMediaFormat recordedFormat(RecordedAudio kind)
{
    if (kind == RecordedAudio::speech) {
        QMediaFormat format(QMediaFormat::Wave);
        format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
        return format;
    }
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    return format;
}

} // namespace

struct QtAudioRecorder::Parts {
    QMediaCaptureSession session;
    QAudioInput input;
    QMediaRecorder recorder;
};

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
    if (m_parts && m_parts->recorder.recorderState() != QMediaRecorder::StoppedState)
        m_parts->recorder.stop();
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

QCoro::Task<> QtAudioRecorder::start(QString path)
{
    QPointer<QtAudioRecorder> self(this);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw StateError(QStringLiteral("no audio input"));
    ensureRecorder();
    m_parts->input.setDevice(device);
    m_path = path;
    // GStreamer creates the file it writes with the default mode, under the name it is given
    // plus its container's suffix. That file is made here first, exclusively and readable by
    // its owner only, and given to it by its full name: it writes into it as it stands.
    removeWorkingFile();
    const QString working = path + u'.' + recordedFormat(m_kind).mimeType().preferredSuffix();
    if (PrivateFile made = createPrivateFileExclusively(working);
        made.outcome != PrivateFileCreation::created)
        throw StateError(QStringLiteral("no private working file for the recording"));
    m_workingPath = working;
    m_parts->recorder.setMediaFormat(recordedFormat(m_kind));
    m_parts->recorder.setQuality(QMediaRecorder::HighQuality);
    m_parts->recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_parts->recorder.setAudioBitRate(128000);
    m_parts->recorder.setAudioSampleRate(m_kind == RecordedAudio::speech ? 16000 : 44100);
    m_parts->recorder.setAudioChannelCount(m_kind == RecordedAudio::speech ? 1 : 2);
    m_parts->recorder.setOutputLocation(QUrl::fromLocalFile(working));
    m_failed = false;
    m_parts->recorder.record();
    while (self && m_parts->recorder.recorderState() != QMediaRecorder::RecordingState && !m_failed)
        co_await qCoro(this, &QtAudioRecorder::settled);
    if (!self || m_failed)
        throw StateError(QStringLiteral("audio recording did not start"));
}

QCoro::Task<> QtAudioRecorder::stopRecorder()
{
    QPointer<QtAudioRecorder> self(this);
    m_parts->recorder.stop();
    while (self && m_parts->recorder.recorderState() != QMediaRecorder::StoppedState)
        co_await qCoro(this, &QtAudioRecorder::settled);
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop()
{
    QPointer<QtAudioRecorder> self(this);
    if (!m_parts || m_parts->recorder.recorderState() == QMediaRecorder::StoppedState) {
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
    if (m_parts && m_parts->recorder.recorderState() != QMediaRecorder::StoppedState) {
        co_await stopRecorder();
        if (!self)
            co_return;
        const QString actual = m_parts->recorder.actualLocation().toLocalFile();
        if (!actual.isEmpty() && actual != m_path)
            QFile::remove(actual);
    }
    removeWorkingFile();
}

void QtAudioRecorder::ensureRecorder()
{
    if (m_parts)
        return;
    m_parts = std::make_unique<Parts>();
    m_parts->session.setAudioInput(&m_parts->input);
    m_parts->session.setRecorder(&m_parts->recorder);
    connect(&m_parts->recorder, &QMediaRecorder::recorderStateChanged, this, &QtAudioRecorder::settled);
    connect(&m_parts->recorder, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error error) {
        Log::w(QStringLiteral("voice-message"), QStringLiteral("recorder error %1").arg(int(error)));
        m_failed = true;
        Q_EMIT settled();
    });
}

// The recorder may add its container's suffix to the name it was given; the file is moved to
// that name, which the caller made for it.
QString QtAudioRecorder::finishedFile()
{
    const QString actual = m_parts->recorder.actualLocation().toLocalFile();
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
    return recordedFormat(kind).isSupported(QMediaFormat::Encode);
}

std::unique_ptr<VoiceMessageRecorder> makeQtAudioRecorder(RecordedAudio kind)
{
    if (!qtAudioRecordingAvailable(kind))
        return nullptr;
    return std::make_unique<QtAudioRecorder>(kind);
}

#else

// Never made in a build without Qt Multimedia (makeQtAudioRecorder answers null there).
struct QtAudioRecorder::Parts {};

QtAudioRecorder::QtAudioRecorder(RecordedAudio kind)
    : m_kind(kind)
{
}
QtAudioRecorder::~QtAudioRecorder() = default;
void QtAudioRecorder::abandon() {}
void QtAudioRecorder::removeWorkingFile() {}
QCoro::Task<bool> QtAudioRecorder::hasPermission() { co_return false; }
QCoro::Task<> QtAudioRecorder::start(QString)
{
    throw StateError(QStringLiteral("no audio recording"));
    co_return;
}
QCoro::Task<std::optional<QString>> QtAudioRecorder::stop() { co_return std::nullopt; }
QCoro::Task<> QtAudioRecorder::cancel() { co_return; }

bool qtAudioRecordingAvailable(RecordedAudio) { return false; }

std::unique_ptr<VoiceMessageRecorder> makeQtAudioRecorder(RecordedAudio) { return nullptr; }

#endif

std::unique_ptr<VoiceMessageController> makeRoomVoiceMessageController(QObject* parent)
{
    static const bool available = [] {
        const bool can = qtAudioRecordingAvailable(RecordedAudio::voiceMessage);
        if (can)
            Log::i(QStringLiteral("voice-message"), QStringLiteral("voice messages record AAC in MP4"));
        else
            Log::w(
                QStringLiteral("voice-message"),
                QStringLiteral("voice messages unavailable: no AAC encoder or MP4 muxer for Qt Multimedia"));
        return can;
    }();
    if (!available)
        return nullptr;
    return std::make_unique<VoiceMessageController>(makeQtAudioRecorder(RecordedAudio::voiceMessage),
                                                    std::function<QString()>(), nullptr, parent);
}

} // namespace vandrel
