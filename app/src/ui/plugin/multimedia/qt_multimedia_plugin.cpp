// The Qt Multimedia plug-in: a library of its own that only the loader in ui/plugin opens (see
// multimedia_plugin.h). It links Qt Multimedia and nothing of the application.
#include "ui/plugin/multimedia_plugin.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QHash>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QSoundEffect>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

using vandrel::PluginAudioRecorder;
using vandrel::RecordedAudio;

// Shared by canRecord() and record(), so the check asks about the same container and codec that a
// recording then uses.
QMediaFormat multimediaPluginFormat(RecordedAudio kind)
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

// A QSoundEffect bound to the output device it was made with; nothing here follows a later change
// of the default. A play() asked too early is kept as one flag, so three calls during loading give
// one sound.
class QtPluginClickPlayer final : public vandrel::PluginClickPlayer {
public:
    QtPluginClickPlayer(const QAudioDevice& output, const QUrl& source, float volume)
    {
        m_effect.setAudioDevice(output);
        m_effect.setSource(source);
        m_effect.setVolume(volume);
        // The first notice of a run asks while the sound still loads: it plays once loaded.
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, [this] {
            // Ready with nothing pending is passed over, so loading alone makes no sound.
            if (m_pending && m_effect.status() == QSoundEffect::Ready) {
                m_pending = false;
                m_effect.play();
            } else if (m_effect.status() == QSoundEffect::Error) {
                // Forgets the waiting request, so a sound that could not load is not played at
                // some later change of status.
                m_pending = false;
            }
        });
    }

    void play() override
    {
        // Null counts as still loading here; with Error neither branch is taken and the call has
        // no effect.
        if (m_effect.status() == QSoundEffect::Ready)
            m_effect.play();
        else if (m_effect.status() == QSoundEffect::Loading || m_effect.status() == QSoundEffect::Null)
            m_pending = true;
    }

private:
    QSoundEffect m_effect;
    bool m_pending = false;
};

// Joins one audio input and one recorder in a capture session and passes the recorder's signals on
// to a single observer. The kind given at construction fixes the format, while the input device is
// looked up anew by each record().
class QtPluginAudioRecorder final : public PluginAudioRecorder {
public:
    explicit QtPluginAudioRecorder(RecordedAudio kind)
        : m_kind(kind)
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, &m_recorder, [this] {
            if (m_observer)
                m_observer(QString());
        });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &m_recorder,
                         [this](QMediaRecorder::Error, const QString& description) {
                             // To the observer an empty string means a change of state, so an
                             // error without a description is given a text of its own.
                             if (m_observer)
                                 m_observer(description.isEmpty() ? QStringLiteral("recorder error")
                                                                  : description);
                         });
    }

    ~QtPluginAudioRecorder() override
    {
        // Cleared before the stop, because stopping a running recorder can raise a change of state
        // that would otherwise reach an owner that is letting go of this object.
        m_observer = nullptr;
        m_recorder.stop();
    }

    void setObserver(std::function<void(const QString&)> observer) override
    {
        m_observer = std::move(observer);
    }

    // True says only that an input was there and the start was asked for; a failure inside the
    // recorder comes through the observer as an error.
    bool record(const QString& path) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return false;
        m_input.setDevice(device);
        const bool speech = m_kind == RecordedAudio::speech;
        m_recorder.setMediaFormat(multimediaPluginFormat(m_kind));
        m_recorder.setQuality(QMediaRecorder::HighQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        // At a constant 128000 bit/s a voice message takes 16000 bytes a second, or about 960 kB a
        // minute, before the container's own data.
        m_recorder.setAudioBitRate(128000);
        m_recorder.setAudioSampleRate(speech ? 16000 : 44100);
        m_recorder.setAudioChannelCount(speech ? 1 : 2);
        m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
        m_recorder.record();
        return true;
    }

    void stop() override { m_recorder.stop(); }

    State state() const override
    {
        switch (m_recorder.recorderState()) {
        case QMediaRecorder::RecordingState:
            return State::recording;
        case QMediaRecorder::PausedState:
            return State::paused;
        case QMediaRecorder::StoppedState:
            break;
        }
        // StoppedState leaves the switch by its break and ends here.
        return State::stopped;
    }

    QString actualLocation() const override { return m_recorder.actualLocation().toLocalFile(); }

private:
    RecordedAudio m_kind;
    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    std::function<void(const QString&)> m_observer;
};

// Feeds one camera into a preview sink and a still capture. Outcomes of stills are kept by id, and
// settle() tells the owner only that something changed, not what; the owner then asks active(),
// failed(), stillSaved() and stillFailed().
class QtPluginCameraSession final : public vandrel::PluginCameraSession {
public:
    explicit QtPluginCameraSession(const QCameraDevice& device)
        : m_camera(device)
    {
        m_capture.setCamera(&m_camera);
        m_capture.setImageCapture(&m_still);
        m_capture.setVideoSink(&m_sink);
        m_still.setFileFormat(QImageCapture::JPEG);
        m_still.setQuality(QImageCapture::VeryHighQuality);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame& frame) {
            // The frame is converted to an image only while an observer is set, as the conversion
            // is work done again for every preview frame.
            if (m_frame)
                m_frame(frame.toImage());
        });
        QObject::connect(&m_camera, &QCamera::activeChanged, &m_camera, [this] { settle(); });
        QObject::connect(&m_camera, &QCamera::errorOccurred, &m_camera, [this] { settle(); });
        QObject::connect(&m_still, &QImageCapture::imageSaved, &m_still, [this](int id, const QString& file) {
            // Stored before settle(), so an owner that asks stillSaved() from inside its callback
            // already finds the file.
            m_saved.insert(id, file);
            settle();
        });
        QObject::connect(&m_still, &QImageCapture::errorOccurred, &m_still,
                         [this](int id, QImageCapture::Error, const QString&) {
                             // An error with id -1 belongs to no particular still. The flag is not
                             // reset, so after one such error stillFailed() is true for whichever
                             // id is asked.
                             m_failedAll = m_failedAll || id == -1;
                             m_failed.insert(id, true);
                             settle();
                         });
    }

    ~QtPluginCameraSession() override
    {
        m_settled = nullptr;
        m_frame = nullptr;
    }

    // Replaces both callbacks together; an empty one is skipped when its signal comes.
    void setObservers(std::function<void()> settled, std::function<void(const QImage&)> frame) override
    {
        m_settled = std::move(settled);
        m_frame = std::move(frame);
    }

    void start() override { m_camera.start(); }
    void stop() override { m_camera.stop(); }
    bool active() const override { return m_camera.isActive(); }
    bool failed() const override { return m_camera.error() != QCamera::NoError; }
    int captureToFile(const QString& path) override { return m_still.captureToFile(path); }
    QString stillSaved(int id) const override { return m_saved.value(id); }
    // An id without an entry counts as not failed. Together with an empty stillSaved() this means
    // that the still has no outcome yet.
    bool stillFailed(int id) const override { return m_failedAll || m_failed.value(id); }

private:
    void settle()
    {
        if (m_settled)
            m_settled();
    }

    QCamera m_camera;
    QMediaCaptureSession m_capture;
    QImageCapture m_still;
    QVideoSink m_sink;
    std::function<void()> m_settled;
    std::function<void(const QImage&)> m_frame;
    QHash<int, QString> m_saved;
    QHash<int, bool> m_failed;
    bool m_failedAll = false;
};

class QtMultimediaPlugin final : public vandrel::MultimediaPlugin {
public:
    std::unique_ptr<vandrel::PluginClickPlayer> makeClickPlayer(const QUrl& source, float volume) override
    {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull())
            return nullptr;
        return std::make_unique<QtPluginClickPlayer>(output, source, volume);
    }

    bool canRecord(RecordedAudio kind) override
    {
        return multimediaPluginFormat(kind).isSupported(QMediaFormat::Encode);
    }

    // Made without asking canRecord() or looking for an input, so a recorder in hand does not mean
    // that recording will work; record() does the check for an input.
    std::unique_ptr<PluginAudioRecorder> makeRecorder(RecordedAudio kind) override
    {
        return std::make_unique<QtPluginAudioRecorder>(kind);
    }

    std::unique_ptr<vandrel::PluginCameraSession> makeCameraSession() override
    {
        const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
        if (cameras.isEmpty())
            return nullptr;
        // The first camera stands unless one reports that it faces back: of a front and a back
        // camera the second is taken, while cameras that report no position leave the first.
        QCameraDevice chosen = cameras.first();
        for (const QCameraDevice& camera : cameras) {
            if (camera.position() == QCameraDevice::BackFace) {
                chosen = camera;
                break;
            }
        }
        return std::make_unique<QtPluginCameraSession>(chosen);
    }
};

} // namespace

// C linkage keeps the name unmangled, as the loader looks it up by its plain text, and the default
// visibility keeps it exported even when the library hides its other symbols.
extern "C" __attribute__((visibility("default"))) vandrel::MultimediaPlugin* vandrelMultimediaPlugin(int abi)
{
    if (abi != vandrel::kMultimediaPluginAbi)
        return nullptr;
    // One object for the life of the library, made at the first call with a matching number. The
    // caller does not own it, and the interface's protected destructor keeps it from being deleted
    // through the pointer.
    static QtMultimediaPlugin plugin;
    return &plugin;
}
